#include "services/period_close/books_sets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "services/vault_layout/vault_structure_test_util.h"

namespace tavrin::services::period_close {
namespace {

namespace fs = std::filesystem;
using decisions::SetSummary;


TEST(SetSummaryEntryTest, BooksReadYamlFrontmatter) {
  services::testing::TempVault v;
  v.write("Notes/bookkeeping/books/trimmed.md", "---\nname: \"  Household books \"\nrecipient: '  Acme Accounts  '\n---\nbody\n");
  v.write("Notes/bookkeeping/books/number.md", "---\nname: 42\nrecipient: [a]\n---\n");
  v.write("Notes/bookkeeping/books/list.md", "---\nname: [a, b]\n---\n");
  v.write("Notes/bookkeeping/books/blank.md", "---\nname: '   '\nrecipient: ~\n---\n");
  v.write("Notes/bookkeeping/books/tagged.md", "---\nname: !label Tagged books\n---\n");
  v.write("Notes/bookkeeping/books/plain.md", "no frontmatter at all\n");
  v.write("Notes/bookkeeping/books/scalar.md", "---\njust text\n---\n");
  v.write("Notes/bookkeeping/books/broken.md", "---\nname: [unclosed\n---\n");
  v.write("Notes/bookkeeping/books/upper.MD", "---\nname: X\n---\n");
  v.write("Notes/bookkeeping/books/other.txt", "x");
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

TEST(SetSummaryEntryTest, SetsKeepOnlySetNotes) {
  services::testing::TempVault v;
  v.write("Notes/money/sets/household.md", "---\nname: Household\nrecipient: Ann\n---\n");
  v.write("Notes/money/sets/bare.md", "");
  for (const char* refused : {"2024.md", "2024-05.md", "2024-Q1.md", "SETS.md", ".hidden.md", "x.MD", "notes.txt"})
    v.write(std::string("Notes/money/sets/") + refused, "---\nname: no\n---\n");
  fs::create_directories(v / "Notes/money/sets/dir.md");
  EXPECT_EQ(list_books_set_names(v.path(), true), (std::vector<SetSummary>{
                                                  {"bare", "bare", std::nullopt},
                                                  {"household", "Household", "Ann"},
                                              }));
}

TEST(SetSummaryEntryTest, UnreadableSetNoteListedUnderItsSlug) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  services::testing::TempVault v;
  v.write("Notes/money/sets/locked.md", "---\nname: Locked\n---\n");
  ::chmod((v / "Notes/money/sets/locked.md").c_str(), 0);
  EXPECT_EQ(list_books_set_names(v.path(), true), (std::vector<SetSummary>{{"locked", "locked", std::nullopt}}));
}

}  // namespace
}  // namespace tavrin::services::period_close
