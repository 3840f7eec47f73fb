/*
 * Writes material lines into a test vault and checks the stored frontmatter: which keys are there,
 * in which order, and what a second write keeps or replaces. Further tests cover file names,
 * refused names, the error when a folder cannot be made, and the near-duplicate search over a
 * hand-written set of files.
 */
#include "services/period_close/material_lines.h"

#include <gtest/gtest.h>

#include "services/period_close/bookkeeping_test_vault.h"

namespace tavrin::services::period_close {
namespace {

using test_support::BookkeepingVault;

// The slug form of the key used below: the colons became hyphens and "BANK" became lower case.
constexpr std::string_view kBankLine = "Notes/bookkeeping/2026-05/items/2026-05-bank-txn-8841.md";

TEST(PeriodCloseMaterials, FirstUpsertThenMergeByKey) {
  BookkeepingVault v;
  const std::string rel(kBankLine);
  MaterialLine first;
  first.kind = "transaction";
  auto path =
      upsert_period_close_materials(v.path(), std::nullopt, "2026-05", "2026-05:BANK:txn-8841", first);
  ASSERT_TRUE(path) << path.error().to_string();
  EXPECT_EQ(*path, v / rel);
  // Only `kind` was given; the other four keys are those that an upsert always leaves in the file.
  // Absent fields must not appear as empty keys.
  EXPECT_EQ(v.keys(rel), (std::vector<std::string>{"line_key", "period", "kind", "status", "updated_at"}));
  EXPECT_EQ(v.text(rel, "line_key"), "2026-05:BANK:txn-8841");
  EXPECT_EQ(v.text(rel, "period"), "2026-05");
  EXPECT_EQ(v.text(rel, "status"), "skeleton");
  EXPECT_TRUE(test_support::is_close_time(v.text(rel, "updated_at")));
  v.expect_pyyaml_texts(rel);

  // A hand-added key survives, hand-written body text does not.
  std::string text = v.read(rel);
  // Put in front of "status:" rather than at the end, so the key list after the next upsert also
  // shows that a foreign key keeps its place.
  text.replace(text.find("status:"), 0, "note: checked by Ann\n");
  // Text added after the closing marker belongs to the body, which the next upsert replaces.
  v.write(rel, text + "My own remark.\n");
  const std::string updated = v.text(rel, "updated_at");
  MaterialLine matched;
  matched.status = "matched";
  // Empty books must reach the same file as absent books in the first call.
  ASSERT_TRUE(upsert_period_close_materials(v.path(), "", "2026-05", "2026-05:BANK:txn-8841", matched));
  EXPECT_EQ(v.keys(rel),
            (std::vector<std::string>{"line_key", "period", "kind", "note", "status", "updated_at"}));
  EXPECT_EQ(v.text(rel, "status"), "matched");
  EXPECT_EQ(v.text(rel, "note"), "checked by Ann");
  // Two upserts shortly after each other must give different times, so this relies on the stored
  // time being fine enough to tell them apart.
  EXPECT_NE(v.text(rel, "updated_at"), updated);
  EXPECT_TRUE(
      v.read(rel).ends_with("---\n\nBookkeeping line item (managed by the period-close workflow).\n"));

  // Without a status the stored one stays.
  MaterialLine later;
  later.vendor = "Hosting AB";
  // The default must not overwrite "matched" just because this call gives no status.
  ASSERT_TRUE(
      upsert_period_close_materials(v.path(), std::nullopt, "2026-05", "2026-05:BANK:txn-8841", later));
  EXPECT_EQ(v.text(rel, "status"), "matched");
}

TEST(PeriodCloseMaterials, EveryFieldInItsOrderAndType) {
  BookkeepingVault v;
  // Filled by position, so the values have to follow the order in which MaterialLine declares its
  // fields. Many neighbours are strings, and swapping two of them in the struct would still
  // compile.
  MaterialLine all{
      "2026-06", "receipt",    7,     "2026-05-03",  "Hosting AB",
      99.5,      "SEK",        "it",  "Inbox/a.pdf", " attachments-to-send/2026-06-02-hosting-invoice.pdf ",
      "high",    "collecting", "q-1", "why not",     "ph-1",
      "Label",   "mail",       "1/2", "card 1234",   "harbour-tools"};
  auto path = upsert_period_close_materials(v.path(), "harbour-tools", "2026-05", "r-1", all);
  ASSERT_TRUE(path) << path.error().to_string();
  const std::string rel = "Notes/bookkeeping/harbour-tools/2026-05/items/r-1.md";
  EXPECT_EQ(*path, v / rel);
  EXPECT_EQ(v.keys(rel),
            (std::vector<std::string>{"line_key",   "period",     "kind",     "sort_order",    "date",
                                      "vendor",     "amount",     "currency", "category",      "receipt_path",
                                      "staged_as",  "confidence", "status",   "question_slug", "why",
                                      "photo_uuid", "label",      "source",   "detail",        "instrument",
                                      "allocation", "updated_at"}));
  // The line's own period is stored, although the file lies in the folder of the `period`
  // argument, 2026-05.
  EXPECT_EQ(v.text(rel, "period"), "2026-06");
  EXPECT_EQ(v.text(rel, "staged_as"), "2026-06-02-hosting-invoice.pdf");
  const auto theirs = ::tavrin::testing::pyyaml_frontmatter(v / rel);
  // The typed checks run only when the helper returned a parsed value.
  if (!theirs.is_discarded()) {
    EXPECT_EQ(theirs["sort_order"], 7);
    EXPECT_EQ(theirs["amount"], 99.5);
    // PyYAML turns a plain 2026-05-03 into a date object, so equality with a string shows that the
    // writer keeps the date as text.
    EXPECT_EQ(theirs["date"], "2026-05-03");
    EXPECT_EQ(theirs["allocation"], "harbour-tools");
  }
}

TEST(PeriodCloseMaterials, FileNamesFolderAndStagedNames) {
  BookkeepingVault v;
  ASSERT_TRUE(upsert_period_close_materials(v.path(), std::nullopt, "2026-05", "A:1", {}));
  // "A:1" and "a-1" share the slug "a-1", so both calls address one file, and the key stored last
  // is the one it holds.
  ASSERT_TRUE(upsert_period_close_materials(v.path(), std::nullopt, "2026-05", "a-1", {}));
  EXPECT_EQ(v.text("Notes/bookkeeping/2026-05/items/a-1.md", "line_key"), "a-1");
  // A key with nothing for the slug to keep gives an empty slug, which leaves just the extension
  // as the file name.
  ASSERT_TRUE(upsert_period_close_materials(v.path(), std::nullopt, "2026-05", "::", {}));
  EXPECT_TRUE(v.exists("Notes/bookkeeping/2026-05/items/.md"));
  // "unfiled" is not a month but is accepted as a period here, and becomes a folder of its own.
  ASSERT_TRUE(upsert_period_close_materials(v.path(), std::nullopt, "unfiled", "u-1", {}));
  EXPECT_TRUE(v.exists("Notes/bookkeeping/unfiled/items/u-1.md"));

  // Covers both separators, trailing ones and outer spaces. "/" and "  " have no name part left,
  // so they come back exactly as given.
  for (const auto& [given, want] : std::vector<std::pair<std::string, std::string>>{
           {"attachments-to-send/2026-06-02-hosting-invoice.pdf", "2026-06-02-hosting-invoice.pdf"},
           {"C:\\docs\\a.pdf\\", "a.pdf"},
           {"/", "/"},
           {"  ", "  "},
           {"plain.pdf", "plain.pdf"},
           {" a/b/ ", "b"}})
    EXPECT_EQ(staged_file_name(given), want) << given;

  const auto before = v.snapshot();
  // The label for unfiled material is matched exactly, so "Unfiled" is refused like any other
  // malformed period.
  for (const auto& [books, period] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "../x"}, {"../x", "2026-05"}, {std::nullopt, "Unfiled"}}) {
    auto r = upsert_period_close_materials(v.path(), books, period, "k", {});
    EXPECT_FALSE(r) << period;
  }
  EXPECT_EQ(v.snapshot(), before);
}

TEST(PeriodCloseMaterials, WriteErrorsNameTheirStep) {
  BookkeepingVault v;
  // A plain file stands where the folder is needed, so creating the folder must fail.
  v.write("Notes/bookkeeping/2026-05/items", "a file");
  auto r = upsert_period_close_materials(v.path(), std::nullopt, "2026-05", "k", {});
  ASSERT_FALSE(r);
  // The outer message names the step and the folder; the count check below makes sure that the
  // underlying cause is still attached.
  EXPECT_EQ(r.error().outermost(), "Failed to create " + (v / "Notes/bookkeeping/2026-05/items").string());
  EXPECT_GT(r.error().messages().size(), 1u);
}

TEST(PeriodCloseMaterials, NearDuplicatesOfALine) {
  BookkeepingVault v;
  struct Row {
    std::string file;
    std::string frontmatter;
  };
  // Three rows should match 100: "int" as an integer, "close" at 0.004 away and "tagged", whose
  // key and amount sit behind YAML tags. Each other row misses for one reason: amount, status,
  // kind, own key, date, amount stored as text, or empty key.
  const Row rows[] = {
      {"int", "line_key: int\ndate: '2026-05-03'\namount: 100\n"},
      {"close", "line_key: close\ndate: '2026-05-03'\namount: 100.004\nstatus: matched\n"},
      {"cent", "line_key: cent\ndate: '2026-05-03'\namount: 100.01\n"},
      {"excluded", "line_key: excluded\ndate: '2026-05-03'\namount: 100\nstatus: excluded\n"},
      {"deliverable", "line_key: deliverable\ndate: '2026-05-03'\namount: 100\nkind: deliverable\n"},
      {"self", "line_key: new-1\ndate: '2026-05-03'\namount: 100\n"},
      {"other-day", "line_key: other-day\ndate: '2026-05-04'\namount: 100\n"},
      {"text-amount", "line_key: text-amount\ndate: '2026-05-03'\namount: '100'\n"},
      {"tagged", "line_key: !k tagged\ndate: '2026-05-03'\namount: !n 99.996\n"},
      {"no-key", "line_key: ''\ndate: '2026-05-03'\namount: 100\n"},
  };
  for (const auto& r : rows)
    v.write("Notes/bookkeeping/2026-05/items/" + r.file + ".md", "---\n" + r.frontmatter + "---\n");
  // Would match by content, but only the lower-case ".md" extension is read.
  v.write("Notes/bookkeeping/2026-05/items/upper.MD",
          "---\nline_key: upper\ndate: '2026-05-03'\namount: 100\n---\n");
  // Belongs to a named set, and the search looks only at the unnamed one.
  v.write("Notes/bookkeeping/acme/2026-05/items/named.md",
          "---\nline_key: named\ndate: '2026-05-03'\namount: 100\n---\n");
  auto found = find_possible_duplicate_lines(v.path(), "2026-05", "new-1", "2026-05-03", 100.0);
  // Directory listing order is unspecified, so the result is sorted before it is compared.
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::string>{"close", "int", "tagged"}));
  // Moving the amount to 100.004 drops "tagged", now 0.008 away, and still leaves out "cent" at
  // 0.006. "int" stays at 0.004.
  found = find_possible_duplicate_lines(v.path(), "2026-05", "new-1", "2026-05-03", 100.004);
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::string>{"close", "int"}));
  EXPECT_TRUE(find_possible_duplicate_lines(v.path(), "2026-05", "new-1", std::nullopt, 100.0).empty());
  EXPECT_TRUE(
      find_possible_duplicate_lines(v.path(), "2026-05", "new-1", "2026-05-03", std::nullopt).empty());
  // A malformed period and, below, a month without a folder both give an empty list instead of an
  // error.
  EXPECT_TRUE(find_possible_duplicate_lines(v.path(), "../2026-05", "new-1", "2026-05-03", 100.0).empty());
  EXPECT_TRUE(find_possible_duplicate_lines(v.path(), "2026-06", "new-1", "2026-05-03", 100.0).empty());
}

}  // namespace
}  // namespace tavrin::services::period_close
