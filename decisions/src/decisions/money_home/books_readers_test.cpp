/*
 * Checks the book readers on short literal documents, most of them a few lines long. Where many
 * inputs share one rule, a table of cases is looped over and the input is streamed into the
 * failure message to show which one broke. The remaining tests call a reader directly and compare
 * whole values or single fields.
 */
#include "decisions/money_home/books_readers.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// The third case has digits only in its introduction, which shows that the place of a figure
// matters as well as its presence.
TEST(BooksReaders, ReportHasAFigureOnlyInATitledSection) {
  struct Case {
    std::string_view report;
    bool offered;
  } cases[] = {
      {"# R\n\n## Spent\n\nWe spent 1 200 this time.\n", true},
      {"# R\n\n## Spent\n\nNothing counted yet.\n", false},
      {"Intro 1 200\n\n## Spent\n\nsoon\n", false},    // a figure only before any heading
      {"## Spent\n\n\u0663 thousand\n", true},         // an Arabic-Indic digit
      {"## Spent\n\n\u4E09 items\n", true},            // a CJK numeral has a numeric value
      {"## Spent\n\n\xFF\xFE broken bytes\n", false},  // not UTF-8 reads as no figure
  };
  for (const Case& c : cases) EXPECT_EQ(report_has_figure(c.report), c.offered) << c.report;
}

TEST(BooksReaders, AcceptedIdsOncePerPeriod) {
  // The indented second line repeats "2025-03" and adds nothing, "2025" is a different id despite
  // the shared prefix, and "* no" is not a "- " line.
  EXPECT_EQ(accepted_ids_of("- 2025-03 accepted by the person\n  - 2025-03 again\n- 2025 too\n-  x\n* no\n"),
            (std::vector<std::string>{"2025-03", "2025", "x"}));
  EXPECT_TRUE(accepted_ids_of("").empty());
}

TEST(BooksReaders, AxesFromTheirHeadings) {
  // Four headings cover the ways to a field: the first place, an explicit slug, a slug made from
  // the label, and empty parentheses.
  const auto axes = money_axes_of(
      "## Spending (kind)\n\n- Food · Rent\n\n## Who pays (payer)\n\nme\n\n## Big Costs\n\n## ()\n");
  // An assertion that stops the test, because the lines below index up to `axes[3]`.
  ASSERT_EQ(axes.size(), 4u);
  EXPECT_EQ(axes[0].field, "category");
  EXPECT_EQ(axes[0].label, "Spending");
  // One list line yields two values, so the items are split within the line as well.
  EXPECT_EQ(axes[0].values, (std::vector<std::string>{"Food", "Rent"}));
  EXPECT_EQ(axes[1].field, "payer");
  EXPECT_EQ(axes[1].label, "Who pays");
  EXPECT_EQ(axes[2].field, "big-costs");
  EXPECT_EQ(axes[3].field, "()");  // nothing between the parentheses: the heading is the label
  EXPECT_TRUE(money_axes_of("no sections at all").empty());
}

TEST(BooksReaders, RoundFacts) {
  // The title "Named this round" matches by its prefix, and "More." stays out because a blank line
  // comes before it.
  const RoundFacts facts = read_round_facts(
      "---\nstatus: running\nlive_row: r-food\nlive_group: Food\n---\n\n## Named this round\n\nThe bakery "
      "was "
      "the corner shop.\n\nMore.\n");
  EXPECT_EQ(facts, (RoundFacts{"running", "r-food", "Food", "The bakery was the corner shop."}));
  EXPECT_EQ(read_round_facts("## Named\n\n- a list\n").named_line, std::nullopt);
  // An empty file equals a default `RoundFacts`, with all four members unset.
  EXPECT_EQ(read_round_facts(""), RoundFacts{});
}

TEST(BooksReaders, ItemsViewsAndAsks) {
  EXPECT_EQ(item_vendor_of("---\nvendor: Corner Bakery\n---\n\nBread.\n"), "Corner Bakery");
  EXPECT_EQ(item_vendor_of("Bread.\n"), "");
  EXPECT_EQ(view_title_of("---\nkind: view\n---\n# Food, by shop\n\nText\n"), "Food, by shop");
  EXPECT_EQ(view_title_of("No title here.\n"), std::nullopt);
  EXPECT_TRUE(ask_is_done("---\nstatus: done\n---\n"));
  // The whole value is compared, so "done later" does not pass as "done".
  EXPECT_FALSE(ask_is_done("---\nstatus: done later\n---\n"));
  // Without the `---` fences the line is plain text, not front matter.
  EXPECT_FALSE(ask_is_done("status: done\n"));
}

TEST(BooksReaders, SetUpAnswerIsTheFirstAnswerHeadingOfAnAnsweredCard) {
  struct Case {
    std::string card;
    std::optional<std::string> answer;
  } cases[] = {
      {"---\nstatus: open\n---\n\n## Answer\n\nnot yet\n", std::nullopt},
      {"---\nstatus: \"answered\"\n---\n\nQ\n\n## ANSWER\n\nA bakery.\n\n## Answer\n\nlater words\n",
       "A bakery.\n\n## Answer\n\nlater words"},
      {"---\r\nstatus: answered\r\n---\r\n\r\n## Answer\r\n\r\nA shop.\r\n", "A shop."},
      // The status below the front matter is not the card's.
      {"---\nkind: setup\n---\nstatus: answered\n\n## Answer\n\nx\n", std::nullopt},
      // No opening fence: no front matter at all.
      {"status: answered\n---\n\n## Answer\n\nx\n", std::nullopt},
      {"---\nstatus: answered\n---\n\n## Answer\n\n   \n", std::nullopt},
      {"---\nstatus: answered\n---\n\nno heading\n", std::nullopt},
      // Letters that grow when lower-cased ("İ" to three bytes) before the heading do not move it.
      {"---\nstatus: answered\n---\n\n\u0130\u0130\u0130\u0130\u0130\u0130\n\n## Answer\n\nA bakery on Main "
       "Street.\n",
       "A bakery on Main Street."},
  };
  // The cases differ in the front matter, the line endings, the heading's case and what follows
  // it; the CRLF one shows that "\r" ends up in neither the status nor the answer.
  for (const Case& c : cases) EXPECT_EQ(setup_business_answer_of(c.card), c.answer) << c.card;
}

}  // namespace
}  // namespace tavrin::decisions
