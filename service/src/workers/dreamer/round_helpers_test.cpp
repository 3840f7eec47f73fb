/*
 * Pins the edges of the helpers: the 900-second limit, the change-only log, card parsing with odd
 * spacing and quotes, and session matching by name. Times are passed in rather than waited for, so
 * nothing sleeps. The start memory and the last logged line belong to the process, so the keys and
 * texts used here must stay distinct from those of other tests in the same program.
 */
#include "workers/dreamer/round_helpers.h"

#include <gtest/gtest.h>

#include "integrations/agents/completed_sessions.h"
#include "testing/log_lines.h"
#include "time/rfc3339.h"

namespace tavrin::workers {
namespace {

TEST(StartMemory, AKeyIsRecentForJustUnderAQuarterOfAnHour) {
  const auto t = std::chrono::steady_clock::now();
  EXPECT_FALSE(recently_started_at("wake-never-marked", t));
  mark_started_at("wake-a", t);
  EXPECT_TRUE(recently_started_at("wake-a", t + std::chrono::seconds(899)));
  // The comparison is strict, so exactly 900 s is already too old.
  EXPECT_FALSE(recently_started_at("wake-a", t + std::chrono::seconds(900)));
  EXPECT_FALSE(recently_started_at("wake-b", t + std::chrono::seconds(1)));
  // Marking again overwrites the old time: t + 1100 is 100 s after this mark, though 1100 s after
  // the first.
  mark_started_at("wake-a", t + std::chrono::seconds(1000));
  EXPECT_TRUE(recently_started_at("wake-a", t + std::chrono::seconds(1100)));
}

TEST(LogWhenChanged, RepeatsAreWrittenOnce) {
  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron");
  // The fourth text equals the first yet is written again, because only the line just before is
  // remembered.
  for (const char* text : {"round-helpers a", "round-helpers a", "round-helpers b", "round-helpers a"})
    log_when_changed(text);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"round-helpers a", "round-helpers b", "round-helpers a"}));
}

struct FieldCase {
  std::string_view card;
  std::string_view key;
  std::optional<std::string> value;
};

TEST(CardField, FirstUnindentedLineTrimmedAndUnquoted) {
  // In the second case trimming removes the spaces behind the closing quote first, which lets the
  // quote stripping reach it. `statusless` fails the colon test, and a bare `status:` gives an
  // empty value rather than none.
  const FieldCase cases[] = {
      {"---\nstatus: open\n---\n", "status", "open"},
      {"---\r\nstatus: \"open\"  \r\n", "status", "open"},
      {"  status: open\n", "status", std::nullopt},
      {"status_note: x\nstatus: answered\nstatus: open\n", "status", "answered"},
      {"statusless\nstatus:\n", "status", ""},
      {"asked_by: dreamer:map-scan", "asked_by", "dreamer:map-scan"},
      {"", "status", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(card_field(c.card, c.key), c.value) << c.card;
}

TEST(CardOpenOverAMinute, OnlyOpenCardsAskedMoreThanSixtySecondsAgo) {
  // The half second puts the third card 61.5 s back, which truncates to 61 and counts.
  const timefmt::Instant now = timefmt::parse_rfc3339("2026-05-01T12:00:00.5Z")->instant();
  const std::pair<std::string_view, bool> cases[] = {
      {"status: open\nasked_at: 2026-05-01T11:59:30Z\n", false},
      {"status: open\nasked_at: 2026-05-01T11:59:00Z\n", false},  // 60.5 s: 60 whole seconds
      {"status: \"open\"\nasked_at: \"2026-05-01T11:58:59Z\"\n", true},
      {"status: answered\nasked_at: 2026-05-01T11:00:00Z\n", false},
      {"status: open\nasked_at: yesterday\n", false},
      {"status: open\n", false},
  };
  for (const auto& [card, over] : cases) EXPECT_EQ(card_open_over_a_minute(card, now), over) << card;
}

TEST(LiveGrowthCard, OpenOrAnsweredAndNotPickedUpNeverAFavour) {
  // The fourth card stays live because its `picked_up_at` is indented, while the third matches
  // because `asked_by` and `status` are trimmed before the comparison.
  const std::pair<std::string_view, bool> cases[] = {
      {"asked_by: dreamer:map-scan\nstatus: answered\npicked_up_at: 2026-05-01T12:00:00Z\n", false},
      {"asked_by: dreamer:map-scan\nstatus: answered\n", true},
      {"  asked_by: dreamer:growth-round  \n status: open\n", true},
      {"asked_by: dreamer:growth-round\nstatus: answered\n  picked_up_at: x\n", true},
      {"asked_by: dreamer:growth-round\nkind: favour\nstatus: open\n", false},
      {"asked_by: dreamer:weekly\nstatus: open\n", false},
      {"asked_by: dreamer:growth-round\nstatus: dismissed\n", false},
  };
  for (const auto& [card, live] : cases) EXPECT_EQ(is_live_growth_card(card), live) << card;
}

TEST(CadenceRoundLive, EitherEditionsNameAndNotFinished) {
  const std::vector<std::string> sessions = {"qbl-yours-v0000abcd-1", "tv-dreamer-map-scan-v0000abcd-2",
                                             "qbl-dreamer-money-round-2025-03-v0000abcd-3"};
  EXPECT_TRUE(cadence_round_live(sessions, "money-round"));
  EXPECT_TRUE(cadence_round_live(sessions, "growth-round"));
  EXPECT_FALSE(cadence_round_live(sessions, "weekly"));
  // The name stays in the list; the completion record alone ends the round.
  integrations::agents::record_completed_session("qbl-dreamer-money-round-2025-03-v0000abcd-3", "signalled");
  EXPECT_FALSE(cadence_round_live(sessions, "money-round"));
}

}  // namespace
}  // namespace tavrin::workers
