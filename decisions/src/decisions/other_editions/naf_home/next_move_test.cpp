/*
 * Pins the order in which the suggestions win, their exact texts, and which cards a map shows.
 * Each test runs a table of cases and compares whole results, so a wrong label or prompt fails as
 * well as a wrong line.
 */
#include "decisions/other_editions/naf_home/next_move.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::decisions {
namespace {

// The prompts are written out again here, so a change of their wording in the code has to be made
// here too.
constexpr const char* kWork =
    "Work through what is mine to do on this map: do the parts you can do yourself, and ask me about each "
    "one only I can do, one card at a time.";
constexpr const char* kSuggest =
    "What should we do next? Look at the map and suggest the next move, as a card I can say yes to.";

TEST(NextMove, TheFirstThatAppliesWithItsButton) {
  struct Case {
    std::uint64_t moved, late, yours;
    std::optional<std::string> card;
    bool running;
    NextMove want;
  };
  // The spaces around are trimmed before the cut at 90 characters, which leaves 89 letters and the
  // ellipsis.
  const std::string long_question = "  " + std::string(100, 'q') + "  ";
  // The rows with movers show that the button comes from the next reason: three movers and one
  // thing to do give "Work on it", while one mover and a card give no button at all. The blank
  // card must not hide the running scan.
  const Case cases[] = {
      {3, 0, 1, std::nullopt, false, {"3 people moved closer this week", "Work on it", kWork, true}},
      {1,
       0,
       0,
       std::nullopt,
       false,
       {"1 person moved closer this week", "Suggest the next move", kSuggest, true}},
      {1, 0, 0, "Who is Bo?", false, {"1 person moved closer this week", "", "", false}},
      {0, 2, 0, std::nullopt, false, {"2 promises are late", "Work on these", kWork, true}},
      {0, 1, 1, std::nullopt, false, {"One promise is late", "Work on it", kWork, true}},
      {0, 0, 1, std::nullopt, false, {"One thing is yours to do", "Work on it", kWork, true}},
      {0, 0, 4, std::nullopt, true, {"4 things are yours to do", "Work on these", kWork, true}},
      {0, 0, 0, long_question, false, {"Next: " + std::string(89, 'q') + "\u2026", "", "", false}},
      {0, 0, 0, " \t ", true, {"Working out the next move", "", "", false}},
      {0, 0, 0, std::nullopt, false, {"What should we do next?", "Suggest the next move", kSuggest, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(next_move(c.moved, c.late, c.yours, c.card, c.running), c.want) << c.want.line;
}

TEST(CardBelongsToMap, OwnMapOnlyUnlessItsMapIsGone) {
  const std::vector<std::string> maps{"bakery", "shop"};
  struct Case {
    std::optional<std::string> card;
    std::optional<std::string> selected;
    bool want;
  };
  // Names are compared in exact case, so "Shop" is not "shop" and counts as a map that isn't
  // listed.
  const Case cases[] = {
      {std::nullopt, "shop", true}, {"", std::nullopt, true},  {"archived", "shop", true},
      {"shop", "shop", true},       {"shop", "bakery", false}, {"shop", std::nullopt, false},
      {"Shop", "shop", true},  // not a listed map, so every map's
  };
  for (const Case& c : cases)
    EXPECT_EQ(card_belongs_to_map(c.card, c.selected, maps), c.want)
        << c.card.value_or("none") << " on " << c.selected.value_or("none");
}

}  // namespace
}  // namespace tavrin::decisions
