#include "integrations/agents/session_progress.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::integrations::agents {
namespace {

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

TEST(SessionsProgress, JoinsReportInSessionOrder) {
  const auto all = sessions_progress(kReport, std::nullopt, 12);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0],
            (SessionProgress{"scan-a",
                             "map_scan",
                             "home",
                             1772357400,
                             1772357460,
                             "Reading",
                             true,
                             {{std::nullopt, "said", "Looking at…"}, {1772357401, "tool", "Read: map.md"}}}));
  EXPECT_EQ(
      all[1],
      (SessionProgress{
          "narrative-1", "narrative", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, {}}));
  EXPECT_EQ(all[2].spawned_at, std::nullopt) << "beyond signed 64 bits";
  EXPECT_TRUE(all[2].recent.empty()) << "one unreadable message empties the list";
  EXPECT_FALSE(all[2].transcript);
  EXPECT_EQ(all[3],
            (SessionProgress{
                "loose", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, {}}));
  EXPECT_EQ(all[4].spawned_at, -5);
}

TEST(SessionsProgress, MapNameKeepsItsMapRounds) {
  auto names = [](const std::vector<SessionProgress>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.session);
    return out;
  };
  // "narrative-1" is no map round, "loose" is not described, "growth-x" works on another map;
  // "scan-b" names no map and stays.
  EXPECT_EQ(names(sessions_progress(kReport, "home", 300)), (std::vector<std::string>{"scan-a", "scan-b"}));
  EXPECT_EQ(names(sessions_progress(kReport, "other", 300)),
            (std::vector<std::string>{"scan-b", "growth-x"}));
  EXPECT_TRUE(sessions_progress(nlohmann::json::array(), std::nullopt, 300).empty());
  EXPECT_TRUE(sessions_progress(nlohmann::json{{"sessions", "x"}}, std::nullopt, 300).empty());
}

TEST(SessionTimesLine, BothOneOrNone) {
  EXPECT_EQ(session_times_line("09:30", "09:41"), "Started 09:30 · last moved 09:41");
  EXPECT_EQ(session_times_line("09:30", std::nullopt), "Started 09:30");
  EXPECT_EQ(session_times_line(std::nullopt, "09:41"), "Last moved 09:41");
  EXPECT_EQ(session_times_line(std::nullopt, std::nullopt), std::nullopt);
}

TEST(MessageDisplayText, MarksToolCalls) {
  EXPECT_EQ(message_display_text({std::nullopt, "tool", "Bash: ls"}), "› Bash: ls");
  EXPECT_EQ(message_display_text({std::nullopt, "said", "Done."}), "Done.");
  EXPECT_EQ(message_display_text({std::nullopt, "Tool", "x"}), "x");
}

}  // namespace
}  // namespace tavrin::integrations::agents
