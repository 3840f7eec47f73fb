/*
 * Tests the listing, creation and promotion of sets of books against real files in a temporary
 * vault. The entry tests write odd files into a sets folder and compare the whole listing, so a
 * wrongly included or dropped entry fails them as much as a wrong name. The tests of creation and
 * promotion compare exact file text, and take a snapshot of the vault before calls that must
 * change nothing. The last test fixes the JSON forms of a set summary.
 */
#include "services/period_close/books_sets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <tuple>
#include <vector>

#include "base/log_capture.h"
#include "codec/json_write.h"
#include "services/vault_layout/vault_structure_test_util.h"
#include "testing/temp_dir.h"
#include "utils/files/beneath.h"

namespace tavrin::services::period_close {
namespace {

namespace fs = std::filesystem;
using decisions::SetSummary;

// Each file is named after its case. Only "trimmed" and "tagged" hold a usable text name; the
// other listed entries show a different way to end at the slug: a number, a list, a blank text, no
// frontmatter, or frontmatter that is no mapping or doesn't parse.
TEST(SetSummaryEntryTest, BooksReadYamlFrontmatter) {
  services::testing::TempVault v;
  v.write("Notes/bookkeeping/books/trimmed.md",
          "---\nname: \"  Household books \"\nrecipient: '  Acme Accounts  '\n---\nbody\n");
  v.write("Notes/bookkeeping/books/number.md", "---\nname: 42\nrecipient: [a]\n---\n");
  v.write("Notes/bookkeeping/books/list.md", "---\nname: [a, b]\n---\n");
  // Two kinds of nothing: a quoted text of spaces, which trims to empty, and `~`, the YAML null.
  // The name falls back to the slug, the recipient to none.
  v.write("Notes/bookkeeping/books/blank.md", "---\nname: '   '\nrecipient: ~\n---\n");
  v.write("Notes/bookkeeping/books/tagged.md", "---\nname: !label Tagged books\n---\n");
  v.write("Notes/bookkeeping/books/plain.md", "no frontmatter at all\n");
  v.write("Notes/bookkeeping/books/scalar.md", "---\njust text\n---\n");
  v.write("Notes/bookkeeping/books/broken.md", "---\nname: [unclosed\n---\n");
  // The next two must not be listed: the extension has to be exactly ".md", in lower case.
  v.write("Notes/bookkeeping/books/upper.MD", "---\nname: X\n---\n");
  v.write("Notes/bookkeeping/books/other.txt", "x");
  // A directory is still listed in this layout, because only the extension is checked and its
  // failed read yields no name.
  fs::create_directories(v / "Notes/bookkeeping/books/folder.md");
  EXPECT_EQ(list_books_set_names(v.path(), false), (std::vector<SetSummary>{
                                                       {"blank", "blank", std::nullopt},
                                                       {"broken", "broken", std::nullopt},
                                                       {"folder", "folder", std::nullopt},
                                                       {"list", "list", std::nullopt},
                                                       {"number", "number", std::nullopt},
                                                       {"plain", "plain", std::nullopt},
                                                       {"scalar", "scalar", std::nullopt},
                                                       {"tagged", "Tagged books", std::nullopt},
                                                       {"trimmed", "Household books", "Acme Accounts"},
                                                   }));
}

// The name rule of the money layout is stricter than the extension check of the bookkeeping one.
// The refused files carry a valid `name: no`, so one that slipped through would show up in the
// listing.
TEST(SetSummaryEntryTest, SetsKeepOnlySetNotes) {
  services::testing::TempVault v;
  v.write("Notes/money/sets/household.md", "---\nname: Household\nrecipient: Ann\n---\n");
  v.write("Notes/money/sets/bare.md", "");
  for (const char* refused :
       {"2024.md", "2024-05.md", "2024-Q1.md", "SETS.md", ".hidden.md", "x.MD", "notes.txt"})
    v.write(std::string("Notes/money/sets/") + refused, "---\nname: no\n---\n");
  // The name would pass here; it is the check for a regular file that keeps this one out.
  fs::create_directories(v / "Notes/money/sets/dir.md");
  EXPECT_EQ(list_books_set_names(v.path(), true), (std::vector<SetSummary>{
                                                      {"bare", "bare", std::nullopt},
                                                      {"household", "Household", "Ann"},
                                                  }));
}

TEST(SetSummaryEntryTest, UnreadableSetNoteListedUnderItsSlug) {
  // Permission bits don't stop root, so the file would be read and its name "Locked" listed.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  services::testing::TempVault v;
  v.write("Notes/money/sets/locked.md", "---\nname: Locked\n---\n");
  ::chmod((v / "Notes/money/sets/locked.md").c_str(), 0);
  // The slug "locked" in lower case, not "Locked", proves that the name came from the fallback and
  // not from the note.
  EXPECT_EQ(list_books_set_names(v.path(), true),
            (std::vector<SetSummary>{{"locked", "locked", std::nullopt}}));
}

// A FIFO, a link out of the vault and a huge file list under their slugs; none hangs the
// listing or is read through.
TEST(SetSummaryEntryTest, StrangeSetFilesListUnderTheirSlugs) {
  services::testing::TempVault v;
  ::tavrin::testing::TempDir outside;
  for (const bool money : {false, true}) {
    const fs::path dir = books_sets_dir(v.path(), money);
    fs::create_directories(dir);
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open in the
    // listing would hang this test.
    ASSERT_EQ(::mkfifo((dir / "fifo.md").c_str(), 0600), 0);
    std::ofstream(outside.path() / "linked.md") << "---\nname: Secret\n---\n";
    fs::create_symlink(outside.path() / "linked.md", dir / "linked.md");
    // 9 << 20 is 9 MiB of filler, well over the 1 MiB limit for reading a set file. The name sits
    // at the start, so "huge" in the result also shows that no cut-off part of the file was used.
    std::ofstream(dir / "huge.md") << "---\nname: Huge\nnote: '" << std::string(9 << 20, 'x') << "'\n---\n";
  }
  // Set after the fixtures are in place, and global to the process; the guard object below clears
  // it at the end of the scope, also when an assertion returns early, so that later tests don't
  // inherit it.
  utils::set_guarded_folders({v.path()});
  struct Unguard {
    ~Unguard() { utils::set_guarded_folders({}); }
  } unguard;
  // The FIFO appears here and not in the money listing below, since this layout doesn't look at
  // the kind of file. "linked" instead of "Secret" shows that the link's target was not read.
  EXPECT_EQ(list_books_set_names(v.path(), false),
            (std::vector<SetSummary>{{"fifo", "fifo", std::nullopt},
                                     {"huge", "huge", std::nullopt},
                                     {"linked", "linked", std::nullopt}}));
  // The money layout takes regular files only (a link is taken at its word, and not read).
  EXPECT_EQ(list_books_set_names(v.path(), true),
            (std::vector<SetSummary>{{"huge", "huge", std::nullopt}, {"linked", "linked", std::nullopt}}));
  // A missing folder is an empty listing, not an error.
  EXPECT_TRUE(list_books_set_names(v / "nowhere", false).empty());
}

TEST(BooksSetsTest, CreatingSetsInBothLayouts) {
  services::testing::TempVault v;
  // The padding around name, recipient and notes is there to be trimmed; the expected file has
  // none of it.
  auto made =
      create_books_set_folder(v.path(), false, " Harbour Tools AB ", " bookkeeper ", "  Our boat shop.  ");
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(*made, v / "Notes/bookkeeping/books/harbour-tools-ab.md");
  EXPECT_EQ(
      v.read("Notes/bookkeeping/books/harbour-tools-ab.md"),
      "---\nname: Harbour Tools AB\nslug: harbour-tools-ab\nrecipient: bookkeeper\n---\n\nOur boat shop.\n");
  // Written without the padding, this name still reduces to the slug harbour-tools-ab, and it is
  // the slug that decides whether a set exists.
  auto again = create_books_set_folder(v.path(), false, "Harbour Tools AB", std::nullopt, std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), "a set of books called harbour-tools-ab already exists");

  // Names YAML would misread are quoted, so they read back as written.
  ASSERT_TRUE(create_books_set_folder(v.path(), false, "Harbour: Tools", std::nullopt, std::nullopt));
  // The leading dash is lost in the slug "x" but kept in the name, and "- Bo" must come back as a
  // text and not as a YAML list.
  ASSERT_TRUE(create_books_set_folder(v.path(), false, "-x", "- Bo", std::nullopt));
  ASSERT_TRUE(create_books_set_folder(v.path(), true, "Summer: House", std::nullopt, std::nullopt));
  // Slugs sort by bytes and a prefix comes first, so "harbour-tools" precedes "harbour-tools-ab".
  EXPECT_EQ(list_books_set_names(v.path(), false), (std::vector<SetSummary>{
                                                       {"harbour-tools", "Harbour: Tools", std::nullopt},
                                                       {"harbour-tools-ab", "Harbour Tools AB", "bookkeeper"},
                                                       {"x", "-x", "- Bo"},
                                                   }));
  EXPECT_EQ(list_books_set_names(v.path(), true),
            (std::vector<SetSummary>{{"summer-house", "Summer: House", std::nullopt}}));

  // Taken after the sets above were made, so the comparison below covers both layouts with files
  // in them.
  const auto before = v.snapshot();
  // "Books" is refused in the bookkeeping layout, where promotion moves periods to
  // Notes/bookkeeping/<slug>; the slug "books" would make that the sets folder itself. The period
  // form is refused in both layouts, and the messages quote the lowered form, not the name as
  // typed.
  for (const auto& [money, name, error] : std::vector<std::tuple<bool, std::string, std::string>>{
           {false, "Books", "\"books\" is reserved \xE2\x80\x94 pick another name"},
           {false, "2026-Q3",
            "\"2026-q3\" looks like a period, which would collide with the period folders inside it"},
           {true, "2026-Q3",
            "\"2026-q3\" looks like a period, which would collide with the period folders inside it"},
           {true, "-", "\"-\" does not reduce to a usable folder name"},
           {false, " ", "a set of books needs a name"}}) {
    auto r = create_books_set_folder(v.path(), money, name, std::nullopt, std::nullopt);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().to_string(), error);
  }
  EXPECT_EQ(v.snapshot(), before);
  // Covers a leading, a doubled and a trailing slash in one path.
  EXPECT_EQ(join_vault_relative("/v", "/Notes//money/sets/"), fs::path("/v/Notes/money/sets"));
}

// Mixes folders that must move with neighbours that must stay, each for its own reason: a name
// that is no period, a plain file, a destination already taken, and a link.
TEST(BooksSetsTest, PromotingTheUnnamedBooks) {
  services::testing::TempVault v;
  // "2026-13" is expected to move, so the period check goes by the form of the name and not by
  // whether the month exists.
  for (const char* period : {"2026-04", "2026-05", "2026-13", "2026-Q1"})
    v.write(std::string("Notes/bookkeeping/") + period + "/run.md", "---\nstatus: done\n---\n");
  v.write("Notes/bookkeeping/drafts/a.md", "draft");
  v.write("Notes/bookkeeping/2026-06.md", "a file");
  v.write("Notes/bookkeeping/round.md", "---\nkind: period_close_round\n---\n");
  v.write("Notes/bookkeeping/accountant.md", "---\nname: Ann\n---\nAnn Berg, Berg Accounts.\n");
  // Occupies the destination of 2026-Q1 in advance, so that this one period is logged and left
  // while the others move.
  v.write("Notes/bookkeeping/harbour-tools-ab/2026-Q1/run.md", "---\nstatus: running\n---\n");
  ::tavrin::testing::TempDir outside;
  // Has a period's name and leads to a directory, so only the link check keeps it in place.
  fs::create_directory_symlink(outside.path(), v / "Notes/bookkeeping/2026-07");
  // Must exist before the promotion, whose warning is looked up below.
  log::LogCapture logs;
  auto promoted = promote_existing_books(v.path(), "Harbour Tools AB");
  ASSERT_TRUE(promoted) << promoted.error().to_string();
  // Two layers are checked: the call succeeded, and it did promote something.
  ASSERT_TRUE(*promoted);
  EXPECT_EQ((*promoted)->file, v / "Notes/bookkeeping/books/harbour-tools-ab.md");
  EXPECT_EQ((*promoted)->moved, (std::vector<std::string>{"2026-04", "2026-05", "2026-13"}));
  // Only the body of the accountant file is carried over as notes. Its frontmatter is dropped, and
  // since promotion passes no recipient there is no such line.
  EXPECT_EQ(v.read("Notes/bookkeeping/books/harbour-tools-ab.md"),
            "---\nname: Harbour Tools AB\nslug: harbour-tools-ab\n---\n\nAnn Berg, Berg Accounts.\n");
  EXPECT_TRUE(v.exists("Notes/bookkeeping/harbour-tools-ab/2026-04/run.md"));
  EXPECT_TRUE(v.exists("Notes/bookkeeping/harbour-tools-ab/2026-13/run.md"));
  EXPECT_FALSE(v.exists("Notes/bookkeeping/2026-05"));
  EXPECT_TRUE(v.exists("Notes/bookkeeping/2026-Q1/run.md"));
  EXPECT_TRUE(logs.contains("promote: destination already exists, leaving in place period=2026-Q1"));
  for (const char* stays : {"Notes/bookkeeping/drafts/a.md", "Notes/bookkeeping/2026-06.md",
                            "Notes/bookkeeping/round.md", "Notes/bookkeeping/accountant.md"})
    EXPECT_TRUE(v.exists(stays)) << stays;
  EXPECT_TRUE(fs::is_symlink(v / "Notes/bookkeeping/2026-07"));

  // Once a named set exists nothing more happens, not even a set file.
  const auto before = v.snapshot();
  auto second = promote_existing_books(v.path(), "Other Co");
  ASSERT_TRUE(second);
  // Success with an empty optional: the vault already had a named set.
  EXPECT_FALSE(*second);
  EXPECT_EQ(v.snapshot(), before);
}

// The set file is created before any folder moves, so a refused name ends the promotion with the
// vault unchanged. The same vault is then promoted under a good name, which shows that the refusal
// left nothing in the way.
TEST(BooksSetsTest, PromotionRefusedByItsNameMovesNothing) {
  services::testing::TempVault v;
  v.write("Notes/bookkeeping/2026-04/run.md", "x");
  const auto before = v.snapshot();
  auto r = promote_existing_books(v.path(), "Books");
  ASSERT_FALSE(r);
  EXPECT_EQ(v.snapshot(), before);
  // Without an accountant file the set has no notes.
  auto ok = promote_existing_books(v.path(), "Home");
  ASSERT_TRUE(ok && *ok);
  // Empty notes leave out the blank line and the body, so the file ends right after its
  // frontmatter.
  EXPECT_EQ(v.read("Notes/bookkeeping/books/home.md"), "---\nname: Home\nslug: home\n---\n");
  EXPECT_EQ((*ok)->moved, (std::vector<std::string>{"2026-04"}));
}

// A missing recipient is written as null in both forms, not left out. The text form keeps the
// order slug, name, recipient, while the value form dumps its keys alphabetically, so the two
// can't be compared as strings.
TEST(BooksSetsTest, SetSummaryJsonForms) {
  const std::vector<SetSummary> sets{{"a-co", "A: Co", std::nullopt}};
  EXPECT_EQ(codec::to_json_text(sets, codec::JsonStyle::pretty),
            "[\n  {\n    \"slug\": \"a-co\",\n    \"name\": \"A: Co\",\n    \"recipient\": null\n  }\n]");
  EXPECT_EQ(codec::to_json_value(sets[0]).dump(), R"({"name":"A: Co","recipient":null,"slug":"a-co"})");
}

}  // namespace
}  // namespace tavrin::services::period_close
