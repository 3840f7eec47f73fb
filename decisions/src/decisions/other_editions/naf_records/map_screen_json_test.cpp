// The JSON value a map screen is written as for the life map route and the map tool: keys in
// byte order, "or null" keys always there, "left out" keys only when they have a value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "decisions/other_editions/life_records/life_say.h"
#include "decisions/other_editions/naf_records/growth_plan.h"
#include "decisions/other_editions/naf_records/map_screen.h"

using ::testing::HasSubstr;

namespace tavrin::decisions {
namespace map_screen_json_test {

using nlohmann::json;

// `json` here is nlohmann's default type, which keeps object keys sorted by byte, so the list
// comes out in that order. Comparing it with a full literal list therefore catches an added key as
// well as a missing one.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The cells, parties and moves each come as a pair: one with its optional values unset or not
// finite, one with them filled in. The tests read them by position, [0] for the bare one and [1]
// for the filled one, so keep that order when adding to it.
MapScreen screen() {
  MapScreen m;
  m.summary.profile = "life";
  Cell unknown;
  unknown.sector = "friends";
  unknown.count = Count::unknown();
  // JSON has no number for NaN or infinity. The finite SEK amount sits between the two, so a
  // writer that dropped or nulled the whole map would be caught too.
  unknown.value.monthly = {{"EUR", std::numeric_limits<double>::quiet_NaN()},
                           {"SEK", 12.5},
                           {"USD", std::numeric_limits<double>::infinity()}};
  Cell exact;
  exact.count = Count::exact(3);
  m.summary.cells = {unknown, exact};
  PlacedParty bare;
  bare.slug = "ana";
  PlacedParty stepped = bare;
  stepped.next_step = "call";
  stepped.due = "2025-06-01";
  PathIn path;
  path.member = "bo";
  stepped.paths = {path};
  m.summary.parties = {bare, stepped};
  LogLine line;
  line.date = "2025-05-01";
  line.event = "met";
  Move from_nowhere;
  from_nowhere.slug = "ana";
  // Both of these are copied from the bare move before being filled, so `from` and `because` are
  // all that differs between the pair.
  Move moved = from_nowhere;
  moved.from = 2;
  moved.because = line;
  m.board.past.moves = {from_nowhere, moved};
  return m;
}

TEST(MapScreenJson, OrNullKeysStayLeftOutKeysGo) {
  const json value = codec::to_json_value(screen());
  EXPECT_EQ(keys(value), (std::vector<std::string>{"board", "summary"}));
  const json& summary = value["summary"];
  // The count pins the whole summary: 16 keys with `profile`, which "life" keeps. A new summary
  // field has to change this number and the ones in the growth profile test.
  EXPECT_EQ(summary.size(), 16u);
  EXPECT_EQ(summary["profile"], "life");
  EXPECT_TRUE(summary["market"].is_null() && summary["lede"].is_null() &&
              summary["market_estimate"].is_null());

  const json& cells = summary["cells"];
  // An unknown count is still an object with both keys, so a reader tells it from an exact one by
  // `state`, not by a missing `n`.
  EXPECT_EQ(cells[0]["count"], json::parse(R"({"n": null, "state": "unknown"})"));
  EXPECT_EQ(cells[1]["count"], json::parse(R"({"n": 3, "state": "exact"})"));
  EXPECT_EQ(cells[0]["value"], json::parse(R"({"monthly": {"EUR": null, "SEK": 12.5, "USD": null}})"));
  EXPECT_EQ(cells[1]["value"], json::parse(R"({"monthly": {}})"));
  // `empty()` is also true for null and for an empty array, so `is_object()` is what shows that an
  // owner map without entries is written as `{}`.
  EXPECT_TRUE(cells[1]["by_owner"].is_object() && cells[1]["by_owner"].empty() &&
              cells[1]["by_kind"].empty());

  const json& bare = summary["parties"][0];
  for (const char* key : {"next_step", "due", "next_step_talk", "next_step_by", "paths"})
    EXPECT_FALSE(bare.contains(key)) << key;
  // These keys stay even without a value, unlike the five above, so a reader can rely on finding
  // them in a party.
  for (const char* key : {"owner", "last_touch", "days_in_ring"}) EXPECT_TRUE(bare[key].is_null()) << key;
  const json& stepped = summary["parties"][1];
  EXPECT_EQ(stepped["next_step"], "call");
  // Each left-out key is decided on its own: having a `next_step` does not bring `next_step_talk`
  // along.
  EXPECT_FALSE(stepped.contains("next_step_talk"));
  // The fixture sets `member` alone, yet all four keys of a path are written.
  EXPECT_EQ(keys(stepped["paths"][0]), (std::vector<std::string>{"degree", "member", "network", "source"}));

  const json& board = value["board"];
  EXPECT_EQ(keys(board), (std::vector<std::string>{"by_party", "due", "past", "quiet", "stuck", "today",
                                                   "yours", "yours_late"}));
  // A board list without entries is `[]`, not null and not left out.
  EXPECT_EQ(board["due"], json::array());
  const json& moves = board["past"]["moves"];
  EXPECT_TRUE(moves[0]["from"].is_null() && moves[0]["because"].is_null());
  EXPECT_EQ(moves[1]["from"], 2);
  EXPECT_EQ(keys(moves[1]["because"]),
            (std::vector<std::string>{"date", "event", "file", "line", "source", "what"}));
}

TEST(MapScreenJson, TheGrowthProfileAloneIsLeftOut) {
  // The profile is matched by exact text: "Growth" and the empty string are both written out, and
  // just "growth" drops the key, taking the summary from 16 keys to 15.
  for (const char* profile : {"growth", "Growth", "", "life"}) {
    MapScreen m;
    m.summary.profile = profile;
    const json summary = codec::to_json_value(m)["summary"];
    EXPECT_EQ(summary.contains("profile"), std::string_view(profile) != "growth") << profile;
    EXPECT_EQ(summary.size(), std::string_view(profile) == "growth" ? 15u : 16u) << profile;
  }
}

// A bet's chance that is missing or not finite is null; a problem of a whole file keeps its `line`
// as null; printed as a value, a summary lists `as_of` before `cells`.
TEST(MapScreenJson, AbsentAndNonFiniteValuesAreNullNotLeftOut) {
  Plan plan;
  // Bets 0 to 3 hold no value, plus infinity, minus infinity and NaN, and all must become null;
  // bet 4 holds 0.25 and shows that a finite chance passes through unchanged.
  for (std::optional<double> p :
       {std::optional<double>{}, std::optional(std::numeric_limits<double>::infinity()),
        std::optional(-std::numeric_limits<double>::infinity()),
        std::optional(std::numeric_limits<double>::quiet_NaN()), std::optional(0.25)}) {
    Bet bet;
    bet.probability = p;
    plan.bets.push_back(bet);
  }
  plan.problems.push_back({"Notes/brimlo/maps/acme/baseline.md", std::nullopt, "no baseline"});
  const json value = codec::to_json_value(plan);
  for (std::size_t i = 0; i < 4; ++i) {
    // Presence is asserted before the value is read, because `operator[]` on a const json object
    // needs the key to exist.
    ASSERT_TRUE(value["bets"][i].contains("probability")) << i;
    EXPECT_TRUE(value["bets"][i]["probability"].is_null()) << i;
  }
  EXPECT_EQ(value["bets"][4]["probability"], 0.25);
  EXPECT_TRUE(value["problems"][0].contains("line") && value["problems"][0]["line"].is_null());
  // The text writer is checked as well as the value; its default style puts no space after the
  // colon.
  EXPECT_THAT(codec::to_json_text(plan), HasSubstr(R"("line":null)"));

  const auto summary = keys(codec::to_json_value(screen())["summary"]);
  EXPECT_LT(std::find(summary.begin(), summary.end(), "as_of"),
            std::find(summary.begin(), summary.end(), "cells"));
}

// Reading is case-sensitive, and a number is refused rather than taken as a position in the list
// of words.
TEST(MapScreenJson, WhoReadsOnlyTheSixExactWords) {
  const auto close = codec::from_json_value<LifeSayRing>(json("close"));
  ASSERT_TRUE(close);
  EXPECT_EQ(*close, LifeSayRing::close);
  const auto capital = codec::from_json_value<LifeSayRing>(json("Family"));
  ASSERT_FALSE(capital);
  EXPECT_EQ(
      capital.error().to_string(),
      "unknown variant `Family`, expected one of `family`, `close`, `friend`, `colleague`, `neighbour`, "
      "`acquaintance`");
  EXPECT_FALSE(codec::from_json_value<LifeSayRing>(json(3)));
}

}  // namespace map_screen_json_test
}  // namespace tavrin::decisions
