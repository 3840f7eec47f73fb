// The fixture set of books under decisions/testdata/books is a small vault whose money round
// left a fault of each kind behind. "round-end.problems.json" beside it holds every problem the
// round-end checks give, in the order the round-end tool shows them (ledger, bills, what the
// person owns, pictures), so a changed message or order shows as a diff. With
// QUOBEL_REWRITE_FIXTURES set the list is written anew, to be checked by hand.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/chart_blocks.h"
#include "decisions/money_round/holdings_check.h"
#include "decisions/yaml/savings_ledger.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The .md files of a folder by name without ".md", sorted by path.
std::vector<NamedText> markdown_files(const fs::path& folder) {
  std::vector<NamedText> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".md")
      out.push_back({entry.path().stem().string(), read_file(entry.path())});
  std::ranges::sort(out, {}, &NamedText::name);
  return out;
}

TEST(BooksFixtureTest, RoundEndProblemsInOrder) {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  const fs::path root = fs::path(source) / "decisions/testdata/books";
  const auto path = [&](BooksEntry entry) { return money_books_entry_path(root, std::nullopt, entry); };

  std::vector<std::string> problems = lint_savings_ledger(read_file(path(BooksEntry::Ledger)));

  std::vector<BillFile> bills;
  for (auto& f : markdown_files(path(BooksEntry::Bills)))
    bills.push_back({std::move(f.name), std::move(f.text)});
  std::ranges::move(lint_bills(read_file(path(BooksEntry::BillsFile)), bills), std::back_inserter(problems));

  std::ranges::move(
      lint_holdings_debts_costs(markdown_files(path(BooksEntry::Holdings)),
                                read_file(path(BooksEntry::Debts)), markdown_files(path(BooksEntry::Costs))),
      std::back_inserter(problems));

  for (const NamedText& view : markdown_files(path(BooksEntry::Views)))
    for (const std::string& p : check_chart_blocks(view.text))
      problems.push_back("`views/" + view.name + ".md`, " + p);

  const std::string actual = codec::to_json_text(problems, codec::JsonStyle::pretty) + "\n";
  const fs::path expected = root / "round-end.problems.json";
  if (std::getenv("QUOBEL_REWRITE_FIXTURES")) {
    std::ofstream(expected, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(read_file(expected), actual) << expected << " should read:\n" << actual;
}

}  // namespace
}  // namespace tavrin::decisions
