/*
 * Feeds short Markdown texts to the section, document, source and list readers and compares the
 * whole results, with stress on blank headings, empty sections and several tables in one text.
 */
#include "decisions/money_chart/round_document.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(RoundDocumentTest, SectionsAndDocument) {
  using Sections = std::vector<MarkdownSection>;
  EXPECT_EQ(markdown_sections("# Title\nintro\n## One\na\n## Two"),
            (Sections{{"", "intro"}, {"One", "a"}, {"Two", ""}}));
  // The first heading leaves nothing behind, so no untitled section opens the list; the blank "##
  // " heading later starts one.
  EXPECT_EQ(markdown_sections("# Title only\n\n## A\n# kept in a titled section\n##  \nloose"),
            (Sections{{"A", "# kept in a titled section"}, {"", "loose"}}));
  EXPECT_TRUE(markdown_sections("").empty());

  // The front matter must not turn up in the first section, and of the two tables only the first
  // is kept.
  const RoundDocument document = read_round_document(
      "---\nstatus: running\n---\n\n# Money round\n\nintro\n\n## Sources\n\n| source | rows |\n|---|---|\n| "
      "Bank | 3 |\n"
      "\n| x |\n|-|\n| y |\n");
  EXPECT_EQ(document.title, "Money round");
  ASSERT_EQ(document.sections.size(), 2u);
  EXPECT_EQ(document.sections[1].title, "Sources");
  ASSERT_TRUE(document.table);
  EXPECT_EQ(document.table->header, (std::vector<std::string>{"source", "rows"}));
  EXPECT_EQ(read_round_document("no title").title, std::nullopt);
  EXPECT_EQ(read_round_document("no title").table, std::nullopt);
}

TEST(RoundDocumentTest, SourcesAndLists) {
  // The table without the column is passed over and the one after the match is never read, so
  // "Later" is missing. The Bank row, with 0 rows and no window, gives no source.
  const auto sources = read_source_rows(
      "| x |\n|-|\n| y |\n\n| Source | rows | window |\n|-|-|-|\n| Bank | 0 | |\n| Card | 4 | 2026-03-05 "
      "|\n\n"
      "| source |\n|-|\n| Later |\n",
      {"de", std::nullopt});
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].name, "Card");
  EXPECT_EQ(sources[0].window_label, "5. M\xC3\xA4rz 2026");

  EXPECT_EQ(split_list_items("- Food \xC2\xB7 Rent\n* **Fun** \n\n - \xC2\xB7  "),
            (std::vector<std::string>{"Food", "Rent", "Fun"}));
  EXPECT_EQ(split_trimmed_pieces(" a, ,b ,", ','), (std::vector<std::string>{"a", "b"}));
  std::string target = "see ";
  text_before_close_paren(target, "items/x.md) and more");
  // The second call has no ")" and adds its whole text after what the first call left.
  text_before_close_paren(target, " tail");
  EXPECT_EQ(target, "see items/x.md tail");
}

}  // namespace
}  // namespace tavrin::decisions
