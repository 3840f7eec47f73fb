/*
 * Pins the folder layout, the order of the entries, the reserved names and the exact text of the
 * description file. The expected values are written out literally instead of being built with the
 * functions under test, so a changed path or quoting rule shows up here.
 */
#include "decisions/money_round/books_folders.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

TEST(BooksFoldersTest, PathsOfTheSetAndItsEntries) {
  EXPECT_EQ(money_books_dir("/v", std::nullopt), fs::path("/v/Notes/money"));
  // An empty name must give the same folder as no name.
  EXPECT_EQ(money_books_dir("/v", ""), fs::path("/v/Notes/money"));
  EXPECT_EQ(money_books_dir("/v", "acme"), fs::path("/v/Notes/money/acme"));
  EXPECT_EQ(money_books_entry_path("/v", "acme", BooksEntry::BillsFiles),
            fs::path("/v/Notes/money/acme/bills/files"));
  EXPECT_EQ(money_books_entry_path("/v", std::nullopt, BooksEntry::Debts),
            fs::path("/v/Notes/money/debts.md"));
  EXPECT_EQ(money_books_row_file("/v", std::nullopt, "2026-08"), fs::path("/v/Notes/money/rows/2026-08.md"));
  EXPECT_EQ(money_books_entry_file("/v", "acme", BooksEntry::Holdings, "2026-08-31"),
            fs::path("/v/Notes/money/acme/holdings/2026-08-31.md"));
  EXPECT_EQ(books_set_root(true, std::nullopt), "Notes/money");
  EXPECT_EQ(books_set_root(true, ""), "Notes/money");
  EXPECT_EQ(books_set_root(true, "acme"), "Notes/money/acme");
  EXPECT_EQ(books_set_root(false, std::nullopt), "Notes/bookkeeping");
  EXPECT_EQ(books_set_root(false, "acme"), "Notes/bookkeeping/acme");
}

TEST(BooksFoldersTest, TheTwentyFourEntriesInOrder) {
  std::string joined;
  // The walk goes by numeric value, so this pins the order of the table; the enumerators named in
  // the test above tie single names to their paths. Each path is followed by a comma, hence the
  // one at the end of the expected text.
  for (BooksEntry e : all_books_entries()) joined += std::string(books_entry_relative_path(e)) + ",";
  EXPECT_EQ(
      joined,
      "round.md,ledger.md,accepted.md,favours.md,axes.md,requests.md,actions.md,rows,reports,items,views,raw,"
      "asks,evidence,lines,share,phone,bills.md,bills,bills/files,holdings,debts.md,costs,research,");
}

TEST(BooksFoldersTest, ReservedNames) {
  for (const char* name : {"Rows", " rows ", "Round.md", "round", "Debts", "debts.md", "SETS", "bills",
                           "Bills.md", "research", "", "  ", ".", "..", "a/b", "a\\b"})
    EXPECT_TRUE(books_name_is_reserved(name)) << '"' << name << '"';
  // Near misses that must stay free: "files" is only the second component of "bills/files", and
  // "rows.md" and "holdings.md" add a suffix to entries that are folders.
  for (const char* name : {"rowsy", "bill", "books", "rows.md", "files", "holdings.md", "Acme AB"})
    EXPECT_FALSE(books_name_is_reserved(name)) << '"' << name << '"';
}

TEST(BooksFoldersTest, SetFile) {
  struct Case {
    bool money;
    const char* name;
    std::optional<std::string> recipient;
    const char* prose;
    const char* want;
  };
  // The first two cases show a blank recipient and blank prose leaving no trace. The others hold
  // text that YAML would misread unquoted, such as ": ", " #", a leading "#" or a leading "-", and
  // "Ann", which stays plain. The last two use the other layout and expect the same quoting.
  const Case cases[] = {
      {true, " Acme ", std::nullopt, "  ", "---\nname: Acme\nslug: acme\n---\n"},
      {true, "Acme", "  ", "", "---\nname: Acme\nslug: acme\n---\n"},
      {true, "Acme: the shop", " Bo #1 ", " Our shop. \n",
       "---\nname: \"Acme: the shop\"\nslug: acme\nrecipient: \"Bo #1\"\n---\n\nOur shop.\n"},
      {true, "#1 shop", "- Bo", "", "---\nname: \"#1 shop\"\nslug: acme\nrecipient: \"- Bo\"\n---\n"},
      {false, "Acme: the shop", std::nullopt, "", "---\nname: \"Acme: the shop\"\nslug: acme\n---\n"},
      {false, "-x", "Ann", "", "---\nname: \"-x\"\nslug: acme\nrecipient: Ann\n---\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_books_set_file(c.money, c.name, "acme", c.recipient, c.prose), c.want) << c.name;
}

}  // namespace
}  // namespace tavrin::decisions
