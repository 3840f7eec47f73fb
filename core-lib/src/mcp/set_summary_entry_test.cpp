/*
 * Writes small notes into a temporary vault, runs read_set_summary_entry over each entry of the
 * folder and compares the whole list. Comparing complete lists checks both which entries are
 * accepted and what name and recipient each one gets.
 */
#include "mcp/set_summary_entry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "services/vault_layout/vault_structure_test_util.h"

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;
using decisions::SetSummary;

// Every summary the folder yields for `kind`, sorted by slug.
std::vector<SetSummary> list(const fs::path& dir, SetListKind kind) {
  std::vector<SetSummary> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (auto s = read_set_summary_entry(e, kind)) out.push_back(*s);
  // Directory iteration has no defined order, so the list is sorted to make the comparison stable.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.slug < b.slug; });
  return out;
}

TEST(SetSummaryEntryTest, BooksReadYamlFrontmatter) {
  services::testing::TempVault v;
  v.write("b/trimmed.md", "---\nname: \"  Household books \"\nrecipient: '  Acme Accounts  '\n---\nbody\n");
  // The name 42 is a number and the recipient a list; neither is text, so the slug "number" stands
  // in for the name and the recipient is none.
  v.write("b/number.md", "---\nname: 42\nrecipient: [a]\n---\n");
  v.write("b/list.md", "---\nname: [a, b]\n---\n");
  // Blank text counts as missing, just like the null recipient.
  v.write("b/blank.md", "---\nname: '   '\nrecipient: ~\n---\n");
  // The tag is looked through, so the text beneath it becomes the name.
  v.write("b/tagged.md", "---\nname: !label Tagged books\n---\n");
  v.write("b/plain.md", "no frontmatter at all\n");
  v.write("b/scalar.md", "---\njust text\n---\n");
  // YAML that does not parse costs the note its fields, not its place in the list.
  v.write("b/broken.md", "---\nname: [unclosed\n---\n");
  v.write("b/upper.MD", "---\nname: X\n---\n");
  v.write("b/other.txt", "x");
  // Books are matched by extension without a file type check, so even a directory is listed, under
  // the slug "folder".
  fs::create_directories(v / "b/folder.md");
  EXPECT_EQ(list(v / "b", SetListKind::books), (std::vector<SetSummary>{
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
  v.write("s/household.md", "---\nname: Household\nrecipient: Ann\n---\n");
  v.write("s/bare.md", "");
  // Every refused file has frontmatter with a readable name, so it can only be left out because of
  // its file name.
  for (const char* refused : {"2024.md", "2024-05.md", "2024-Q1.md", "SETS.md", ".hidden.md", "x.MD", "notes.txt"})
    v.write(std::string("s/") + refused, "---\nname: no\n---\n");
  // Unlike a book, a set must be a regular file, so this directory does not appear below.
  fs::create_directories(v / "s/dir.md");
  EXPECT_EQ(list(v / "s", SetListKind::sets), (std::vector<SetSummary>{
                                                  {"bare", "bare", std::nullopt},
                                                  {"household", "Household", "Ann"},
                                              }));
}

TEST(SetSummaryEntryTest, UnreadableSetNoteListedUnderItsSlug) {
  // Removing the permission bits does not stop root from reading, so the name would be found and
  // the expectation below would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  services::testing::TempVault v;
  v.write("s/locked.md", "---\nname: Locked\n---\n");
  ::chmod((v / "s/locked.md").c_str(), 0);
  EXPECT_EQ(list(v / "s", SetListKind::sets), (std::vector<SetSummary>{{"locked", "locked", std::nullopt}}));
}

}  // namespace
}  // namespace tavrin::mcp
