/*
 * Checks how map_scan_sessions joins the three lists of a reply, filters the rows by map and clips
 * the step texts. Two tests read the constant kReport, which mixes good entries with ones the
 * readers must pass over; the third builds small replies of its own. Rows are checked by index, so
 * their order counts as well as their content.
 */
#include "decisions/agent_sessions/sessions_reply.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace tavrin::decisions {
namespace {

// The odd entries each feed an expectation below: 7 is no session name, scan-a is described twice
// and the first entry wins, 2.5 and 3.0 are not JSON integers here, and 18446744073709551615 fits
// only an unsigned number. A change to the list of sessions shifts the rows the tests index.
const nlohmann::json kReport = nlohmann::json::parse(R"({
  "sessions": ["scan-a", 7, "narrative-1", "scan-b", "loose", "growth-x"],
  "parsed": [
    {"session": "scan-a", "cadence": "map_scan", "map": "home", "spawned_at": 1772357400},
    {"session": "scan-a", "cadence": "narrative"},
    {"session": "narrative-1", "cadence": "narrative", "spawned_at": 2.5},
    {"session": "scan-b", "cadence": "map-scan", "spawned_at": 18446744073709551615},
    {"session": "growth-x", "cadence": "growth-round", "map": "other", "spawned_at": -5}
  ],
  "progress": [
    {"session": "scan-a", "moved_at": 1772357460, "now": "Reading", "transcript": true,
     "recent": [{"kind": "said", "text": "Looking   at\nthe map"}, {"at": 1772357401, "kind": "tool", "text": "Read: map.md"}]},
    {"session": "scan-a", "now": "second entry is ignored"},
    {"session": "scan-b", "transcript": "yes", "recent": [{"kind": "said", "text": "ok"}, {"text": "no kind"}]},
    {"session": "loose", "recent": {"kind": "said", "text": "not a list"}, "moved_at": 3.0}
  ]
})");

TEST(MapScanSessions, JoinsReportInSessionOrder) {
  // The limit of 12 falls between the two steps of scan-a: "Looking at the map" has 18 characters
  // and is cut, while "Read: map.md" has exactly 12 and stays whole.
  const auto all = map_scan_sessions(kReport, std::nullopt, 12);
  // Six elements less the number 7 give five rows; "loose" gets one although "parsed" lacks it,
  // because no map is selected.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0],
            (MapScanSession{"scan-a",
                            "map_scan",
                            "home",
                            1772357400,
                            1772357460,
                            "Reading",
                            true,
                            {{std::nullopt, "said", "Looking at…"}, {1772357401, "tool", "Read: map.md"}}}));
  // Its spawned_at of 2.5 is there but is no integer, and without a "progress" entry the remaining
  // members keep their defaults.
  EXPECT_EQ(
      all[1],
      (MapScanSession{
          "narrative-1", "narrative", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, {}}));
  EXPECT_EQ(all[2].spawned_at, std::nullopt) << "beyond signed 64 bits";
  EXPECT_TRUE(all[2].recent.empty()) << "one unreadable message empties the list";
  // The reply holds the string "yes", and only a JSON true sets the flag.
  EXPECT_FALSE(all[2].transcript);
  // Its "progress" entry is found, but "recent" is an object instead of a list and 3.0 is stored
  // as a floating-point number, so neither is taken.
  EXPECT_EQ(all[3],
            (MapScanSession{
                "loose", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, {}}));
  EXPECT_EQ(all[4].spawned_at, -5);
}

TEST(MapScanSessions, MapNameKeepsItsMapRounds) {
  auto names = [](const std::vector<MapScanSession>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.session);
    return out;
  };
  // "narrative-1" is no map round, "loose" is not described, "growth-x" works on another map;
  // "scan-b" names no map and stays.
  EXPECT_EQ(names(map_scan_sessions(kReport, "home", 300)), (std::vector<std::string>{"scan-a", "scan-b"}));
  // "growth-x" passes because "growth-round" counts as a map-scan cadence; "scan-b", which names
  // no map, appears under both selections.
  EXPECT_EQ(names(map_scan_sessions(kReport, "other", 300)),
            (std::vector<std::string>{"scan-b", "growth-x"}));
  // A reply that is no object, or whose "sessions" is a string, reads as an empty list instead of
  // throwing.
  EXPECT_TRUE(map_scan_sessions(nlohmann::json::array(), std::nullopt, 300).empty());
  EXPECT_TRUE(map_scan_sessions(nlohmann::json{{"sessions", "x"}}, std::nullopt, 300).empty());
}

// A step's text is cut only past the limit, counted in characters once its white space is
// single blanks; a step may also come as a three-element array, whose "at" may be null.
TEST(MapScanSessions, StepsAreCutPastTheLimitAndReadInEitherForm) {
  // With "é " in front this makes 300 characters but 301 bytes in UTF-8, so a limit counted in
  // bytes would cut it.
  const std::string exact(298, 'x');
  const nlohmann::json reply = {{"sessions", {"s"}},
                                {"progress",
                                 {{{"session", "s"},
                                   {"recent",
                                    {{{"kind", "said"}, {"text", "\u00e9 " + exact}},
                                     nlohmann::json::array({nullptr, "tool", "  a\n\tb  "}),
                                     nlohmann::json::array({5, "said", std::string(301, 'y')})}}}}}};
  const auto rows = map_scan_sessions(reply, std::nullopt, 300);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].recent.size(), 3u);
  EXPECT_EQ(rows[0].recent[0].text, "\u00e9 " + exact);  // 300 characters, kept whole
  EXPECT_EQ(rows[0].recent[1], (RecentStep{std::nullopt, "tool", "a b"}));
  // 301 characters become 299 and the ellipsis, which itself counts toward the 300.
  EXPECT_EQ(rows[0].recent[2], (RecentStep{5, "said", std::string(299, 'y') + "\u2026"}));

  // One element without "kind" empties that session's steps alone; its other members stay read.
  const nlohmann::json lacking = {
      {"sessions", {"s"}},
      {"progress",
       {{{"session", "s"},
         {"moved_at", 9},
         {"now", "Reading"},
         {"recent", {{{"kind", "said"}, {"text", "ok"}}, {{"text", "no kind"}}}}}}}};
  const auto read = map_scan_sessions(lacking, std::nullopt, 300);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(read[0].recent.empty());
  EXPECT_EQ(read[0].moved_at, 9);
  EXPECT_EQ(read[0].now, "Reading");
  // Rows come from "sessions" alone: a session that only "parsed" describes gets none.
  EXPECT_TRUE(map_scan_sessions({{"sessions", nlohmann::json::array()}, {"parsed", {{{"session", "s"}}}}},
                                std::nullopt, 300)
                  .empty());
}

}  // namespace
}  // namespace tavrin::decisions
