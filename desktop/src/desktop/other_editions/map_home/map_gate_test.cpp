/*
 * Runs the gate over seven editions and holds each answer against the edition's other map facts:
 * one that passes must also have scheme words and a map round, and one that is refused must have
 * no map round.
 */
#include "desktop/other_editions/map_home/map_gate.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/life_records/scheme_words.h"

namespace tavrin::desktop {
namespace {

using decisions::Edition;

TEST(MapGate, OnlyTheMapEditionsRunMapCommands) {
  // A null refusal marks an edition that must pass; any other text is the whole message, compared
  // exactly.
  const std::pair<Edition, const char*> cases[] = {
      {Edition::tavrin, "map_view is a map command and this is a Tavrin build"},
      {Edition::sorvel, "map_view is a map command and this is a Sorvel build"},
      {Edition::kovrix, "map_view is a map command and this is a Kovrix build"},
      {Edition::pellix, "map_view is a map command and this is a Pellix build"},
      {Edition::quobel, "map_view is a map command and this is a Quobel build"},
      {Edition::brimlo, nullptr},
      {Edition::nestora, nullptr},
  };
  for (const auto& [edition, refusal] : cases) {
    auto gate = require_map_edition("map_view", edition);
    const auto& info = decisions::edition_info(edition);
    if (refusal == nullptr) {
      EXPECT_TRUE(gate.has_value()) << info.display_name;
      // An edition with map screens speaks of its maps in words of its own, and runs map rounds.
      EXPECT_TRUE(decisions::map_scheme_words(edition).has_value()) << info.display_name;
      EXPECT_TRUE(info.map_round.has_value()) << info.display_name;
    } else {
      EXPECT_EQ(gate.error().to_string(), refusal);
      EXPECT_FALSE(info.map_round.has_value()) << info.display_name;
    }
  }
  // With no edition given the gate takes `kThisEdition`, so this expectation holds only in a
  // Quobel build.
  EXPECT_EQ(require_map_edition("map_say").error().to_string(),
            "map_say is a map command and this is a Quobel build");
}

}  // namespace
}  // namespace tavrin::desktop
