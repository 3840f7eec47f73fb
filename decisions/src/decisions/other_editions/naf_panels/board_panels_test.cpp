/*
 * Builds map screens from shared test support, runs them through the panel builder and compares
 * the JSON, mostly as whole objects so that an extra or lost key fails. Today is 2026-03-10 on
 * these screens, and the dates in the tests are chosen by their distance from it. The default
 * locale supplies the English texts. Two helpers keep the cases short: one makes a next step from
 * its title, the other reads one field of each item, column by column.
 */
#include "decisions/other_editions/naf_panels/board_panels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/other_editions/naf_panels/panel_test_support.h"

namespace tavrin::decisions {
namespace {

using nlohmann::json;
using panel_tests::add_move;
using panel_tests::growth_screen;
using panel_tests::move_reason;

// The title also becomes the file name under a parties folder, so a step made this way yields its
// title as slug. Tests that need another place overwrite the file afterwards.
Due due_step(std::string title, std::optional<std::string> due, std::optional<std::string> by = std::nullopt,
             bool overdue = false, bool may_contact = true) {
  return Due{"Notes/brimlo/maps/acme/parties/" + title + ".md",
             title,
             "call " + title,
             std::move(due),
             overdue,
             may_contact,
             std::nullopt,
             std::move(by)};
}

// The slugs of each column's `key` items.
std::vector<std::vector<std::string>> column_slugs(const json& panels, const char* key, const char* field) {
  // Keeps an empty list for a column without items, so the position in the result is still the
  // column number.
  std::vector<std::vector<std::string>> out;
  for (const json& column : panels["by_date"]) {
    out.emplace_back();
    for (const json& item : column[key]) out.back().push_back(item[field]);
  }
  return out;
}

TEST(BoardPanels, MovesAndNextStepsFallIntoTheirColumns) {
  auto screen = growth_screen();
  // Eight and seven days back sit on either side of the first border: the eighth day falls into
  // the second column, the seventh still into the first.
  add_move(screen, "eight", "Eight", 1, 2, "organic", move_reason("2026-03-02", "met"));
  add_move(screen, "seven", "Seven", 2, 1, "organic", move_reason("2026-03-03", "went quiet"));
  // This move lies 121 days back, which is beyond the third column.
  add_move(screen, "old", "Old", std::nullopt, 3, "organic", move_reason("2025-11-09", "asked"));
  // No reason means no date, so this move lands in the first column.
  add_move(screen, "undated", "Undated", std::nullopt, 1);
  // Listed out of date order on purpose. From today the readable dates lie -1, +40, +7 and +1 days
  // away, so three fall into the first column and "forty" into the third.
  screen.board.due = {due_step("nodate", std::nullopt), due_step("yesterday", "2026-03-09"),
                      due_step("forty", "2026-04-19"),  due_step("week", "2026-03-17"),
                      due_step("later", "someday"),     due_step("soon", "2026-03-11")};
  const json panels = build_board_panels(screen, UiLocale{});
  ASSERT_EQ(panels["by_date"].size(), 4u);
  std::vector<std::string> horizons;
  for (const json& column : panels["by_date"])
    horizons.push_back(column["horizon"].get<std::string>() + "/" + column["label"].get<std::string>());
  EXPECT_EQ(horizons, (std::vector<std::string>{"week/This week", "weeks/About 3 weeks",
                                                "months/About 3 months", "further/Further"}));
  // Inside a column the moves keep the order in which they were added, so "seven" stands before
  // "undated".
  EXPECT_EQ(column_slugs(panels, "past", "slug"),
            (std::vector<std::vector<std::string>>{{"seven", "undated"}, {"eight"}, {}, {"old"}}));
  // Going from ring 2 to ring 1 is a move outward, so inward is false; "eight" goes from 1 to 2
  // and gets true.
  const json& seven = panels["by_date"][0]["past"][0];
  EXPECT_EQ(seven, json::parse(R"({"slug":"seven","line":"Seven · Engaged → Touched","inward":false,
      "because":"3 Mar · went quiet"})"));
  EXPECT_TRUE(panels["by_date"][0]["past"][1]["because"].is_null());
  EXPECT_EQ(panels["by_date"][1]["past"][0]["inward"], true);
  // Dated steps first within a column; a date that does not read goes to the last column.
  EXPECT_EQ(column_slugs(panels, "future", "title"),
            (std::vector<std::vector<std::string>>{
                {"yesterday", "week", "soon"}, {}, {"forty"}, {"later", "nodate"}}));
}

TEST(BoardPanels, WhoseTurnEachStepIs) {
  struct Case {
    Due due;
    std::string owner_key;
    std::string owner_label;
  };
  // The first two are overdue and still don't read as late, because the agent or the other side
  // has the turn. "person" and no owner at all take the same path, where only the overdue flag
  // decides between late and yours.
  const Case cases[] = {
      {due_step("a", "2026-03-01", "agent", true), "on_it_caps", "ON IT"},
      {due_step("b", "2026-03-20", "them", true), "waiting_caps", "WAITING"},
      {due_step("c", "2026-03-01", "person", true), "late_caps", "LATE"},
      {due_step("d", "2026-03-20", std::nullopt), "you_owe_caps", "YOURS"},
  };
  for (const Case& c : cases) {
    const FutureItem item = board_future_item(c.due, UiLocale{});
    EXPECT_EQ(item.owner_key, c.owner_key) << c.due.title;
    EXPECT_EQ(item.owner_label, c.owner_label) << c.due.title;
  }
  // Takes the branches the table leaves out: no date, a party that may not be contacted, and a
  // record outside a parties folder, which yields no slug.
  Due deal = due_step("x", std::nullopt, std::nullopt, false, false);
  deal.file = "Notes/brimlo/maps/acme/opportunities/x.md";
  EXPECT_EQ(board_future_item(deal, UiLocale{}),
            (FutureItem{deal.file, {}, "you_owe_caps", "YOURS", "NO DATE", "x", "call x", "Do not contact"}));
  EXPECT_EQ(board_future_item(due_step("ana", "2026-03-20"), UiLocale{}).slugs,
            std::vector<std::string>{"ana"});
  Due other = due_step("ana", "2026-03-20");
  // The file name alone must not pass for the folder, even though it starts with the same word.
  other.file = "parties.md";
  EXPECT_TRUE(board_future_item(other, UiLocale{}).slugs.empty());
}

TEST(BoardPanels, StuckPartiesInTheFirstColumnOnly) {
  auto screen = growth_screen();
  // The second party has no day count, and its text then ends after "stuck" and a space. Trimming
  // that space would fail the comparison.
  screen.board.stuck = {{"ana", "Ana", 2, std::nullopt, 12}, {"bo", "Bo", 3, std::nullopt, std::nullopt}};
  const json panels = build_board_panels(screen, UiLocale{});
  EXPECT_EQ(panels["by_date"][0]["stuck"], json::parse(R"([{"slug":"ana","text":"Ana · stuck 12d"},
      {"slug":"bo","text":"Bo · stuck "}])"));
  // The key is there in the later columns too, as an empty array and not as null.
  for (int column = 1; column < 4; ++column) EXPECT_EQ(panels["by_date"][column]["stuck"], json::array());
}

TEST(BoardPanels, EveryoneWithItsNextStepAndAQuestion) {
  auto screen = growth_screen();
  // A screen without parties gives an empty array and an empty object, not null, and only then the
  // text for an empty map.
  const json empty = build_board_panels(screen, UiLocale{});
  EXPECT_EQ(empty["everyone"], json::array());
  EXPECT_EQ(empty["asks"], json::object());
  EXPECT_EQ(empty["everyone_empty"], "Nobody is on this map yet.");
  EXPECT_EQ(empty["modes"], json::parse(R"({"by_date":"By date","everyone":"Everyone"})"));
  EXPECT_EQ(empty["heads"], json::parse(R"({"past":"Lately ←","now":"Now","future":"→ Next"})"));

  // One party for each kind of due state. The quoted and padded 'Yes' must still read as yes. The
  // dates in 2027 and 2025 must show their year and those in 2026 must not.
  screen.board.by_party = {
      {"ana", "Ana", 3, "Considering", When::overdue, "send the offer", "2026-03-01", " 'Yes' ",
       "Bakery deal", "2026-02-27"},
      {"bo", "Bo", 2, "Engaged", When::dated, "call", "2027-01-05", "no", std::nullopt, std::nullopt},
      {"cy", "Cy", 1, "Touched", When::undated, "write", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"di", "Di", 1, "Touched", When::no_step, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "2025-12-01"},
  };
  const json panels = build_board_panels(screen, UiLocale{});
  EXPECT_TRUE(panels["everyone_empty"].is_null());
  EXPECT_EQ(panels["everyone"], json::parse(R"([
    {"slug":"ana","name":"Ana","ring_name":"Considering","when":"overdue","when_text":"Overdue since 1 Mar",
     "overdue":true,"next_step":"send the offer","talk":"A meeting","from_deal":"From Bakery deal",
     "ask_for_one":null,"last_touch":"Last touch 27 Feb"},
    {"slug":"bo","name":"Bo","ring_name":"Engaged","when":"date","when_text":"Due 5 Jan 2027","overdue":false,
     "next_step":"call","talk":null,"from_deal":null,"ask_for_one":null,"last_touch":"Never touched"},
    {"slug":"cy","name":"Cy","ring_name":"Touched","when":"undated","when_text":"No date","overdue":false,
     "next_step":"write","talk":null,"from_deal":null,"ask_for_one":null,"last_touch":"Never touched"},
    {"slug":"di","name":"Di","ring_name":"Touched","when":"no_step","when_text":"No next step yet","overdue":false,
     "next_step":null,"talk":null,"from_deal":null,"ask_for_one":"Ask for one","last_touch":"Last touch 1 Dec 2025"}
  ])"));
  // The question is two texts joined, the prefix with the party as subject and then the question
  // itself, so the space between them has to come from the texts.
  EXPECT_EQ(panels["asks"]["ana"], "About Ana: what is the next step with Ana?");
  // All four parties get a question, even the one that has no next step.
  EXPECT_EQ(panels["asks"].size(), 4u);
}

}  // namespace
}  // namespace tavrin::decisions
