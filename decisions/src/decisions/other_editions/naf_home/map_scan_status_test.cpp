/*
 * Checks the map home's scan status on small hand-built service replies and on inputs for the
 * status line. The hold and times tests pass JSON and a selected map and compare the whole result
 * struct, so a field that should stay empty is checked too. The line tests start from one shared
 * base input and change a few members per case. The last two tests pin text cutting and clock
 * times at their edges. None of the tests reads the real clock or shares changing state, so their
 * order doesn't matter.
 */
#include "decisions/other_editions/naf_home/map_scan_status.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace tavrin::decisions {
namespace {

using nlohmann::json;

// Reduces a hold to its state, with nullopt for no hold at all, so the table below can expect
// "nothing holds" and "held, signed out" as different results.
std::optional<ScanHoldState> hold_state_of(const json& reply, const std::optional<std::string>& map) {
  const auto hold = map_scan_hold(reply, map);
  if (!hold) return std::nullopt;
  return hold->state;
}

// The cadence matches with a hyphen or an underscore but in exact case: "map-scan" and "map_scan"
// count, "Map-Scan" doesn't. A reason that is a number reads as no reason, so it gives signed_out,
// while an unknown text such as "crashed" gives retrying.
TEST(MapScanHold, HeldRoundsByReasonAndMap) {
  struct Case {
    const char* held;  // one element of "held"
    std::optional<std::string> map;
    std::optional<ScanHoldState> want;
  };
  const Case cases[] = {
      {R"({"cadence":"growth_round"})", "shop", ScanHoldState::signed_out},  // no map: every map's
      {R"({"cadence":"growth_round"})", std::nullopt, ScanHoldState::signed_out},
      {R"({"cadence":"map-scan","map":"shop"})", std::nullopt, std::nullopt},
      {R"({"cadence":"map-scan","map":"shop"})", "other", std::nullopt},
      {R"({"cadence":"map_scan","map":"shop","reason":"signed_out"})", "shop", ScanHoldState::signed_out},
      {R"({"cadence":"map_scan","reason":5})", "shop", ScanHoldState::signed_out},
      {R"({"cadence":"map_scan","reason":"no_answer"})", "shop", ScanHoldState::restarting},
      {R"({"cadence":"map_scan","reason":"crashed"})", "shop", ScanHoldState::retrying},
      {R"({"cadence":"narrative"})", "shop", std::nullopt},
      {R"({"cadence":"Map-Scan"})", "shop", std::nullopt},
      {R"("not an object")", "shop", std::nullopt},
  };
  for (const Case& c : cases) {
    // The inner braces wrap the parsed value in an array, so each case is a reply whose held list
    // has exactly one entry.
    const json reply = {{"held", {json::parse(c.held)}}};
    EXPECT_EQ(hold_state_of(reply, c.map), c.want) << c.held << " / " << c.map.value_or("none");
  }
  // This entry names no map, so it holds map "x" as well; its next_try must come through
  // unchanged.
  const auto timed = map_scan_hold({{"held", {{{"cadence", "map-scan"}, {"next_try", 1772357400}}}}}, "x");
  EXPECT_EQ(timed, (MapScanHold{ScanHoldState::signed_out, 1772357400, std::nullopt}));
  // A fraction is no time; the state stands.
  const auto fraction = map_scan_hold({{"held", {{{"cadence", "map-scan"}, {"next_try", 1.5e9}}}}}, "x");
  EXPECT_EQ(fraction, (MapScanHold{ScanHoldState::signed_out, std::nullopt, std::nullopt}));
  // A reply that is an array instead of an object gives no hold and doesn't throw.
  EXPECT_EQ(map_scan_hold(json::array(), "x"), std::nullopt);
}

TEST(MapScanHold, AUsageLimitNeedsItsMapRoundAndHeldRoundsWin) {
  const json parsed = json::parse(R"([
    {"session": "scan-1", "cadence": "growth-round", "map": "shop"},
    {"session": "talk-1", "cadence": "narrative"}
  ])");
  // The limits are matched to the sessions by id. Here talk-1 is no map scan, "gone" is not in the
  // parsed list and the third has no session, so the first three must be passed over and only
  // scan-1 with 17:00 can count.
  const json limits = json::parse(R"([
    {"session": "talk-1", "resets_at": "14:00"},
    {"session": "gone", "resets_at": "15:00"},
    {"resets_at": "16:00"},
    {"session": "scan-1", "resets_at": "17:00"}
  ])");
  EXPECT_EQ(map_scan_hold({{"parsed", parsed}, {"limits", limits}}, "shop"),
            (MapScanHold{ScanHoldState::limit, std::nullopt, "17:00"}));
  // The scan-1 session belongs to "shop", so its limit says nothing about another map.
  EXPECT_EQ(map_scan_hold({{"parsed", parsed}, {"limits", limits}}, "other"), std::nullopt);
  EXPECT_EQ(map_scan_hold({{"limits", limits}}, "shop"), std::nullopt) << "no parsed entry";
  // The held list wins even when the limits come first in the reply.
  const json both = {
      {"limits", limits}, {"parsed", parsed}, {"held", {{{"cadence", "map-scan"}, {"reason", "x"}}}}};
  EXPECT_EQ(hold_state_of(both, "shop"), ScanHoldState::retrying);
}

TEST(MapScanTimes, TheFirstScanOfTheMapWithItsProgress) {
  // The talk comes first and the other map's scan second, so taking the first row, or the first
  // scan of any map, would give the wrong times. The numbers 30 and 3 differ so that mixed-up
  // fields show.
  const json reply = json::parse(R"({
    "parsed": [
      {"session": "talk", "cadence": "narrative", "spawned_at": 1},
      {"session": "scan-other", "cadence": "map-scan", "map": "other", "spawned_at": 2},
      {"session": "scan-shop", "cadence": "map_scan", "map": "shop", "spawned_at": 3}
    ],
    "progress": [{"session": "scan-shop", "moved_at": 30, "now": "Reading the inbox"}]
  })");
  EXPECT_EQ(map_scan_times(reply, "shop"), (MapScanTimes{30, 3, "Reading the inbox"}));
  // Without a progress entry for scan-other the session still counts: spawned_at comes from its
  // parsed row and the other two stay empty.
  EXPECT_EQ(map_scan_times(reply, "other"), (MapScanTimes{std::nullopt, 2, std::nullopt}));
  // Both scans name a map, so with none selected neither matches.
  EXPECT_EQ(map_scan_times(reply, std::nullopt), std::nullopt);
  EXPECT_EQ(map_scan_times(json::object(), "shop"), std::nullopt);
  // The cadence fits and there is no map to rule it out, but the session id is a number, so the
  // row is passed over.
  EXPECT_EQ(map_scan_times({{"parsed", {{{"cadence", "map-scan"}, {"session", 4}}}}}, "shop"), std::nullopt);
}

// Base input of an ask that is known but neither running, done, held nor dismissed. The asked_at
// of 1000 matters in the dismissed case, which has to repeat it.
MapRunLineInput asked(std::string words) {
  MapRunLineInput in;
  in.ask_known = true;
  in.asked_at = 1000;
  in.ask_time = "09:30";
  in.ask_text = std::move(words);
  in.today = "2026-03-10";
  in.view_word = "Radar";
  return in;
}

TEST(MapRunLine, EachStateItsLine) {
  const std::string long_words(70, 'w');
  struct Case {
    const char* name;
    MapRunLineInput in;
    std::string want;
  };
  std::vector<Case> cases;
  {
    auto in = asked("Who is Bo?");
    // A waiting card wins over a running scan, so both are set here.
    in.has_card = true;
    in.running = true;
    cases.push_back({"a card waits", in,
                     "What you asked at 09:30 needs a decision from you: it is under Needs you, on Radar."});
  }
  {
    // The ask is cut at 60 characters: of the 70 letters, 59 stay and the ellipsis is the
    // sixtieth. The quotes are put around it afterwards and don't count.
    auto in = asked(long_words);
    in.running = true;
    cases.push_back({"working", in,
                     "Working on what you asked at 09:30: \u201c" + std::string(59, 'w') + "\u2026\u201d"});
  }
  {
    // With no ask known, a running scan speaks of the sources instead of what was asked.
    MapRunLineInput in;
    in.running = true;
    cases.push_back(
        {"scanning", in, "Scanning your sources now. Questions it needs you for appear under Needs you."});
  }
  {
    auto in = asked("Who is Bo?");
    in.done = true;
    in.answer = "  Bo runs the bakery.  ";
    cases.push_back({"reply", in, "Reply to what you asked at 09:30: Bo runs the bakery."});
  }
  {
    auto in = asked("Who is Bo?");
    in.done = true;
    cases.push_back({"did", in, "Did what you asked at 09:30: \u201cWho is Bo?\u201d."});
  }
  {
    auto in = asked("Who is Bo?");
    in.done = true;
    // The dismissal equals asked_at, so the reply to this very ask is put away and the line falls
    // back to the last update. The date is in the same year as today, so it shows no year.
    in.dismissed = 1000;
    in.last_update = "2026-03-01";
    cases.push_back({"dismissed", in, "Nothing running. Last brought up to date on 1 Mar."});
  }
  {
    MapRunLineInput in;
    in.today = "2026-03-10";
    in.last_update = "2025-12-24";
    cases.push_back(
        {"last update last year", in, "Nothing running. Last brought up to date on 24 Dec 2025."});
  }
  cases.push_back({"never ran", MapRunLineInput{}, "Nothing running. No scan has run yet."});
  {
    auto in = asked("Who is Bo?");
    // A hold wins over running. As the ask isn't done, the sentence is about the ask and not about
    // the scan.
    in.hold_kind = HoldKind::signed_out;
    in.hold_text = "Claude Code";
    in.running = true;
    cases.push_back(
        {"signed out", in,
         "What you asked at 09:30 is waiting: Claude Code is signed out on your computer. Sign in to "
         "it there, and it starts again by itself."});
  }
  {
    MapRunLineInput in;
    in.hold_kind = HoldKind::limit;
    cases.push_back({"limit, no time", in,
                     "The scan is waiting for your AI subscription's usage limit to reset. It carries on by "
                     "itself then."});
    // The earlier case holds its own copy of the input, so setting the time here changes only the
    // next one.
    in.hold_text = "14:00";
    cases.push_back({"limit", in,
                     "The scan is waiting for your AI subscription's usage limit, which resets at 14:00. It "
                     "carries on by itself then."});
  }
  {
    auto in = asked("Who is Bo?");
    // The ask is done, so what waits is called the scan, although an ask is known.
    in.done = true;
    in.hold_kind = HoldKind::retrying;
    cases.push_back(
        {"retrying shortly", in,
         "The scan is waiting: the last try stopped before it finished, so it starts again by itself "
         "shortly."});
    in.hold_text = "10:05";
    cases.push_back(
        {"retrying", in,
         "The scan is waiting: the last try stopped before it finished, so it starts again by itself "
         "at 10:05."});
  }
  {
    auto in = asked("Who is Bo?");
    in.hold_kind = HoldKind::restarting;
    cases.push_back(
        {"restarting on the ask", in, "It wasn't answering, so it's starting over on what you asked."});
    // Once the ask is done there is nothing to start over on, and the words about it drop out.
    in.done = true;
    cases.push_back({"restarting", in, "It wasn't answering, so it's starting over."});
  }
  for (const Case& c : cases) EXPECT_EQ(map_run_line(c.in), c.want) << c.name;
}

TEST(ClipText, TrimsThenCuts) {
  EXPECT_EQ(clip_text("  abc  ", 2), "a\u2026");
  // A text of exactly n characters is left whole; only a longer one gives up a character for the
  // ellipsis.
  EXPECT_EQ(clip_text("abc", 3), "abc");
  EXPECT_EQ(clip_text("\u00a0abc def\u3000", 5), "abc \u2026");  // nothing trimmed after the cut
  // Counts characters, not bytes: each of these letters takes two bytes in UTF-8, and a cut by
  // bytes could split one.
  EXPECT_EQ(clip_text("\u00e9\u00e9\u00e9", 2), "\u00e9\u2026");
  // Trimming leaves nothing, so there is nothing to cut even with n at 0, where n - 1 has no
  // meaning.
  EXPECT_EQ(clip_text("   ", 0), "");
}

TEST(ProgressTimeText, TheClockTimeTodayAndTheDateOtherwise) {
  // 2026-03-10 12:00 UTC; the page is one hour east of UTC.
  const std::int64_t now = 1773144000;
  EXPECT_EQ(progress_time_text(std::nullopt, 60, now), std::nullopt);
  // It is 13:00 on the page's clock at this moment, so an hour earlier reads 12:00 and is still
  // the same day.
  EXPECT_EQ(progress_time_text(now - 3600, 60, now), "12:00");
  // 23:59 local time yesterday.
  EXPECT_EQ(progress_time_text(now - 13 * 3600 - 60, 60, now), "2026-03-09 23:59");
  // A zone west of UTC keeps a time before 1970 on its own day.
  EXPECT_EQ(progress_time_text(-60, -120, -60), "21:59");
  // Adding the offset of 3600 seconds to the largest 64-bit value would overflow, so the answer is
  // no time.
  EXPECT_EQ(progress_time_text(std::numeric_limits<std::int64_t>::max(), 60, now), std::nullopt);
}

}  // namespace
}  // namespace tavrin::decisions
