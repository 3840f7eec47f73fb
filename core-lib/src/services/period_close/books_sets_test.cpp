/*
 * Writes set files into a temporary vault and compares the whole listing with the expected slugs,
 * names and recipients, in both layouts. Because whole lists are compared, a file that should be
 * refused shows up as an extra entry and fails the test. The later tests cover entries that cannot
 * or must not be read: no permission, a FIFO, a link out of the vault and an oversized file.
 */
#include "services/period_close/books_sets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "services/vault_layout/vault_structure_test_util.h"
#include "testing/temp_dir.h"
#include "utils/beneath.h"

namespace tavrin::services::period_close {
namespace {

namespace fs = std::filesystem;
using decisions::SetSummary;

TEST(SetSummaryEntryTest, BooksReadYamlFrontmatter) {
  services::testing::TempVault v;
  // The spaces sit inside the quotes, so they survive the YAML reader and must be trimmed
  // afterwards.
  v.write("Notes/bookkeeping/books/trimmed.md", "---\nname: \"  Household books \"\nrecipient: '  Acme Accounts  '\n---\nbody\n");
  // A number or a list is not text: the name falls back to the slug and the recipient stays empty.
  v.write("Notes/bookkeeping/books/number.md", "---\nname: 42\nrecipient: [a]\n---\n");
  v.write("Notes/bookkeeping/books/list.md", "---\nname: [a, b]\n---\n");
  v.write("Notes/bookkeeping/books/blank.md", "---\nname: '   '\nrecipient: ~\n---\n");
  // The tag in front of the value must not stop it from being read as text.
  v.write("Notes/bookkeeping/books/tagged.md", "---\nname: !label Tagged books\n---\n");
  v.write("Notes/bookkeeping/books/plain.md", "no frontmatter at all\n");
  v.write("Notes/bookkeeping/books/scalar.md", "---\njust text\n---\n");
  v.write("Notes/bookkeeping/books/broken.md", "---\nname: [unclosed\n---\n");
  // The extension is compared with its case, so "upper.MD" is missing from the expected list.
  v.write("Notes/bookkeeping/books/upper.MD", "---\nname: X\n---\n");
  v.write("Notes/bookkeeping/books/other.txt", "x");
  // A folder with the right extension is still listed in this layout, unlike dir.md in the money
  // layout below.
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
  // Each of these holds valid frontmatter, so only the file name can keep it out of the list.
  for (const char* refused : {"2024.md", "2024-05.md", "2024-Q1.md", "SETS.md", ".hidden.md", "x.MD", "notes.txt"})
    v.write(std::string("Notes/money/sets/") + refused, "---\nname: no\n---\n");
  // The name would pass as a set note; the entry is refused because it is not a regular file.
  fs::create_directories(v / "Notes/money/sets/dir.md");
  EXPECT_EQ(list_books_set_names(v.path(), true), (std::vector<SetSummary>{
                                                  {"bare", "bare", std::nullopt},
                                                  {"household", "Household", "Ann"},
                                              }));
}

TEST(SetSummaryEntryTest, UnreadableSetNoteListedUnderItsSlug) {
  // Permission bits do not stop root, so the chmod below would not make the file unreadable.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  services::testing::TempVault v;
  v.write("Notes/money/sets/locked.md", "---\nname: Locked\n---\n");
  ::chmod((v / "Notes/money/sets/locked.md").c_str(), 0);
  // The name is "locked" and not "Locked", which shows that it came from the file name and not
  // from the note.
  EXPECT_EQ(list_books_set_names(v.path(), true), (std::vector<SetSummary>{{"locked", "locked", std::nullopt}}));
}

// A FIFO, a link out of the vault and a huge file list under their slugs; none hangs the
// listing or is read through.
TEST(SetSummaryEntryTest, StrangeSetFilesListUnderTheirSlugs) {
  services::testing::TempVault v;
  ::tavrin::testing::TempDir outside;
  for (const bool money : {false, true}) {
    const fs::path dir = books_sets_dir(v.path(), money);
    fs::create_directories(dir);
    // Opening a FIFO for reading normally waits for a writer, so a plain open here would hang the
    // test.
    ASSERT_EQ(::mkfifo((dir / "fifo.md").c_str(), 0600), 0);
    // If the link were read through, "Secret" would appear as the name of the set.
    std::ofstream(outside.path() / "linked.md") << "---\nname: Secret\n---\n";
    fs::create_symlink(outside.path() / "linked.md", dir / "linked.md");
    // The text is over 9 MiB, above the 1 MiB limit of the money layout. The name stands at the
    // very start, so reading just the beginning of the file would show up as "Huge".
    std::ofstream(dir / "huge.md") << "---\nname: Huge\nnote: '" << std::string(9 << 20, 'x') << "'\n---\n";
  }
  utils::set_guarded_folders({v.path()});
  // The destructor clears the guarded folders on leaving the test, also by an exception, so that
  // later tests do not inherit them.
  struct Unguard {
    ~Unguard() { utils::set_guarded_folders({}); }
  } unguard;
  EXPECT_EQ(list_books_set_names(v.path(), false), (std::vector<SetSummary>{{"fifo", "fifo", std::nullopt},
                                                                             {"huge", "huge", std::nullopt},
                                                                             {"linked", "linked", std::nullopt}}));
  // The money layout takes regular files only (a link is taken at its word, and not read).
  EXPECT_EQ(list_books_set_names(v.path(), true), (std::vector<SetSummary>{{"huge", "huge", std::nullopt},
                                                                            {"linked", "linked", std::nullopt}}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(list_books_set_names(v / "nowhere", false).empty());
}

}  // namespace
}  // namespace tavrin::services::period_close
