/*
 * Checks how bookkeeping notes become index rows, from the two pure text functions up to the
 * watcher's step. The first two tests are tables of inputs for books_from_path and
 * parse_amount_text. The others write real notes into a scratch vault, index them through
 * registry_upsert_period_close_file or apply_watched_changes, and read the tables back as text. In
 * that text the columns of a row are joined by "|" and a NULL reads "NULL", which keeps it apart
 * from an empty value.
 */
#include "services/registry_index/store/period_close.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/log_capture.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/entities.h"
#include "services/registry_index/store/entities_test_fixture.h"

namespace tavrin::services {
namespace {

using testing::IndexedVault;

// A year, month or quarter right after "bookkeeping" means the implicit set. The folder name is
// matched by case, so "Bookkeeping" does not count, and of two such folders the later one decides.
TEST(PeriodCloseBooks, FromPath) {
  struct Case {
    const char* path;
    const char* books;
  } cases[] = {
      {"/v/Notes/bookkeeping/2026-05/run.md", ""},
      {"/v/Notes/bookkeeping/acme/2026-Q2/run.md", "acme"},
      {"/v/Notes/bookkeeping/acme/2026-q2/items/rent.md", "acme"},
      {"/v/Notes/bookkeeping/2026/run.md", ""},
      {"/v/Notes/bookkeeping/2026-Q3/run.md", ""},
      {"/v/Notes/bookkeeping/loose.md", "loose.md"},
      {"/v/Notes/bookkeeping", ""},
      {"/v/Notes/Bookkeeping/acme/run.md", ""},
      {"/v/bookkeeping/old/bookkeeping/new/2026/run.md", "new"},
  };
  for (const auto& c : cases) EXPECT_EQ(books_from_path(c.path), c.books) << c.path;
}

TEST(PeriodCloseAmount, NormalisesWrittenAmounts) {
  // The pairs sit on either side of a rule: "1.234" is grouped thousands while "0.234" is a
  // fraction, and "12,5" is a fraction while "1,234" is not.
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1 234,50 kr", 1234.5},
      {"$1,234.50", 1234.5},
      {"1.234,50", 1234.5},
      {"1.234", 1234.0},
      {"12.50", 12.5},
      {"0.234", 0.234},
      {"-45,00", -45.0},
      {"12,5", 12.5},
      {"1,234", 1234.0},
      {"+7", 7.0},
      {"  ", std::nullopt},
      {"kr", std::nullopt},
      {"1.234.567", std::nullopt},
      {"-", std::nullopt},
      {"1-2", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse_amount_text(c.text);
    // Compared first, and with ASSERT, so that the values below are read only when both exist.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
    }
  }
}

class PeriodCloseTest : public IndexedVault {
 protected:
  // Only builds the path; no file is created.
  std::filesystem::path books(const std::string& rel) { return dir_ / "Notes/bookkeeping" / rel; }

  // Writes the note and indexes it at once, for notes whose indexing must succeed. That includes
  // notes that give no row, since skipping one is no error.
  std::filesystem::path indexed(const std::string& rel, const std::string& frontmatter) {
    auto path = note("Notes/bookkeeping/" + rel, frontmatter);
    auto r = registry_upsert_period_close_file(index_, path);
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // success.
    EXPECT_TRUE(r) << r.error().to_string();
    return path;
  }
};

TEST_F(PeriodCloseTest, RunNotesNameTheirBooksAndPeriod) {
  // The quotes make '[]' text; without them YAML would read a list.
  auto implicit = indexed("2026-05/run.md", "kind: period_close_run\nphase: gather\ninterruptions: '[]'\n");
  // `steps: 3` is a YAML integer, not text, so the column is expected to be NULL.
  indexed("acme/2026-Q2/run.md", "kind: period_close_run\nstatus: open\nsteps: 3\n");
  indexed("2026/run.md", "kind: period_close_run\n");
  // An empty period does not fall back to the folder name, so 2025 is absent from the rows below.
  indexed("2025/run.md", "kind: period_close_run\nperiod: ''\n");
  EXPECT_EQ(query("SELECT books, period, phase, status, steps, interruptions FROM period_close_runs "
                  "ORDER BY books, period"),
            (std::vector<std::string>{"|2026|NULL|NULL|NULL|NULL", "|2026-05|gather|NULL|NULL|[]",
                                      "acme|2026-Q2|NULL|open|NULL|NULL"}));
  EXPECT_EQ(query("SELECT file_path FROM period_close_runs WHERE period = '2026-05'"),
            std::vector<std::string>{path_text(implicit)});
}

TEST_F(PeriodCloseTest, MaterialNotesGiveTheirRows) {
  // The period stays NULL although the folder is 2026-05: material rows take it from the
  // frontmatter only.
  indexed("2026-05/items/rent.md", "line_key: 2026-05:rent\namount: 1 234,50 kr\nvendor: Landlord\n");
  indexed("2026-05/items/fee.md",
          "line_key: fee\nperiod: 2026-05\namount: 99\nsort_order: 4\nkind: receipt\n");
  // "lots" holds no digit and gives a NULL amount, while the fractional sort_order falls back to
  // 0.
  indexed("2026-05/items/odd.md", "line_key: odd\namount: lots\nsort_order: 1.5\n");
  // Indexes without error but has no line_key, so no fourth row appears.
  indexed("2026-05/items/nokey.md", "amount: 3\n");
  EXPECT_EQ(
      query("SELECT line_key, books, period, kind, sort_order, amount, vendor FROM period_close_materials "
            "ORDER BY line_key"),
      (std::vector<std::string>{"2026-05:rent||NULL|NULL|0|1234.500000|Landlord",
                                "fee||2026-05|receipt|4|99.000000|NULL", "odd||NULL|NULL|0|NULL|NULL"}));
}

TEST_F(PeriodCloseTest, LineKeysCollideOnlyWithinOneSetOfBooks) {
  indexed("2026-05/items/a.md", "line_key: rent\n");
  // Same books and same key as a.md, so this row replaces the first one; the acme row with that
  // key stays separate.
  auto second = indexed("2026-05/items/b.md", "line_key: rent\n");
  indexed("acme/2026-05/items/a.md", "line_key: rent\n");
  EXPECT_EQ(query("SELECT books, file_path FROM period_close_materials ORDER BY books"),
            (std::vector<std::string>{"|" + path_text(second),
                                      "acme|" + path_text(books("acme/2026-05/items/a.md"))}));
}

TEST_F(PeriodCloseTest, ReadErrorsCarryTheirContext) {
  // The note was never written, so the read fails. The path is part of the outermost message,
  // which is what a log line needs to name the file.
  auto missing = registry_upsert_period_close_file(index_, books("2026-05/run.md"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "read period-close file " + path_text(books("2026-05/run.md")));
  // Written with note() because indexed() would report the intended parse error as a test failure.
  auto bad = note("Notes/bookkeeping/2026-05/items/bad.md", "line_key: [x\n");
  auto parse = registry_upsert_period_close_file(index_, bad);
  ASSERT_FALSE(parse);
  EXPECT_EQ(parse.error().outermost(), "parse frontmatter " + path_text(bad));
}

TEST_F(PeriodCloseTest, WatchedChangesRouteEachPath) {
  auto run = indexed("2026-05/run.md", "kind: period_close_run\n");
  indexed("2026-05/items/rent.md", "line_key: rent\n");
  // Point the material row at the run note too, to see that one removal clears both tables.
  {
    auto lock = index_.lock();
    ASSERT_TRUE(lock.db().exec("UPDATE period_close_materials SET file_path = '" + path_text(run) + "'"));
  }
  auto question = note("Registry/me/questions/q.md", "entity_type: question\nslug: q\n");
  // The file is gone before the change is applied, as it is for a real removal, so the delete has
  // only the path to go by.
  std::filesystem::remove(run);

  std::vector<std::filesystem::path> changed{question}, removed{run};
  // One call carries both kinds of path, so both flags must be set.
  auto flags = apply_watched_changes(changed, removed, dir_ / "Notes/bookkeeping", index_);
  EXPECT_TRUE(flags.period_close);
  EXPECT_TRUE(flags.entities);
  EXPECT_EQ(query("SELECT slug FROM entities"), std::vector<std::string>{"q"});
  EXPECT_EQ(query("SELECT COUNT(*) FROM period_close_runs"), std::vector<std::string>{"0"});
  EXPECT_EQ(query("SELECT COUNT(*) FROM period_close_materials"), std::vector<std::string>{"0"});
}

TEST_F(PeriodCloseTest, WatchedChangesLogFailuresAndGoOn) {
  auto good = note("Registry/me/people/p.md", "slug: p\n");
  // Shares the leading text "bookkeeping" but is another folder, so it must go to the entities; a
  // plain prefix comparison would send it astray.
  auto lookalike = note("Notes/bookkeeping2/x.md", "slug: x\n");
  // The missing file comes first, so the rows of the two after it show that a failure does not
  // stop the loop.
  std::vector<std::filesystem::path> changed{dir_ / "Registry/me/people/gone.md", good, lookalike};
  log::LogCapture logs;
  auto flags = apply_watched_changes(changed, {}, dir_ / "Notes/bookkeeping", index_);
  EXPECT_FALSE(flags.period_close);
  EXPECT_TRUE(flags.entities);
  EXPECT_TRUE(logs.contains("Watcher: failed to index " + path_text(dir_ / "Registry/me/people/gone.md")));
  EXPECT_EQ(query("SELECT slug FROM entities ORDER BY slug"), (std::vector<std::string>{"p", "x"}));

  // With no bookkeeping folder given, even this path is handled as an entity. The file does not
  // exist, yet the flag is set all the same.
  auto none = apply_watched_changes(std::vector{books("2026-05/run.md")}, {}, std::nullopt, index_);
  EXPECT_TRUE(none.entities);
  EXPECT_FALSE(none.period_close);
}

}  // namespace
}  // namespace tavrin::services
