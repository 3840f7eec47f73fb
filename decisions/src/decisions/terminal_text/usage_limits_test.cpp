/*
 * Checks the readers of usage-limit notices against a fixed zone and a fixed afternoon in June, so
 * the expected times do not depend on when or where the tests run. The fixture supplies both; its
 * table tests pass them to the time parser and the two screen readers and compare whole results:
 * message, wall time and offset. The reset-phrase test needs no clock and stands outside the
 * fixture.
 */
#include "decisions/terminal_text/usage_limits.h"

#include <gtest/gtest.h>

#include "time/scoped_tz.h"

namespace tavrin::decisions {
namespace {

using timefmt::DateTime;
using timefmt::OffsetDateTime;

// In seconds east of UTC: 2 * 3600 = 7200, or +02:00.
constexpr int kSummer = 2 * 3600;  // Stockholm's offset in summer

// Reset times are read in the machine's zone, here Stockholm's.
class UsageLimitsTest : public ::testing::Test {
 protected:
  // Must stay above `zone_`: members are built in the order they are declared, and `local()` has
  // to run with this setting in place.
  timefmt::ScopedTz tz_{"Europe/Stockholm"};
  timefmt::TimeZone zone_ = timefmt::TimeZone::local();
  timefmt::Instant at(int year, int month, int day, int hour, int minute, int second = 0,
                      std::uint32_t nanos = 0) const {
    return zone_.from_local(DateTime{{year, month, day}, hour, minute, second, nanos});
  }
  // 2026-06-10 14:00:00 local.
  timefmt::Instant now() const { return at(2026, 6, 10, 14, 0); }
  // Takes the summer offset as given, which holds for every day of June; the seconds are zero
  // because the notices name none.
  static OffsetDateTime june(int day, int hour, int minute) {
    return {DateTime{{2026, 6, day}, hour, minute, 0, 0}, kSummer};
  }
  // Puts `line` exactly `below` lines above the last one, to probe the 40-line window: with 39 it
  // is the 40th line from the bottom and still read, with 40 it is the 41st and ignored.
  std::string padded(std::string_view line, int below) const {
    std::string s(line);
    for (int i = 0; i < below; ++i) s += "\nfiller";
    return s;
  }
};

// Now is 14:00 on the 10th, so 3:05pm is still ahead and falls on the 10th, while 12pm and 1:59pm
// have passed and move to the 11th.
TEST_F(UsageLimitsTest, ResetTimesAreTheNextSuchWallTime) {
  struct Case {
    const char* text;
    std::optional<OffsetDateTime> at;
  } cases[] = {
      {"resets 3:05pm", june(10, 15, 5)},
      {"Resets 3PM (Europe/Berlin)", june(10, 15, 0)},
      {"limit · resets at 12:30am", june(11, 0, 30)},
      {"resets 12pm", june(11, 12, 0)},
      {"resets 2pm", june(11, 14, 0)},  // equal to now: tomorrow
      {"resets 1:59pm", june(11, 13, 59)},
      {"resets 15pm", june(10, 15, 0)},
      {"resets +3:+05pm", june(10, 15, 5)},
      {"resets at 3:05 pm then", std::nullopt},  // "pm" alone is a word of two characters with no hour
      {"resets 3:75pm", std::nullopt},
      {"resets 15:05", std::nullopt},
      {"resets pm", std::nullopt},
      {"resets -3pm", std::nullopt},
      {"resets 4294967296pm", std::nullopt},
      {"try again at 3:05pm", std::nullopt},  // no "reset"
      {"3pm resets", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_reset_time(c.text, now(), zone_), c.at) << c.text;
  EXPECT_EQ(parse_reset_time("resets 2pm", at(2026, 6, 10, 14, 0, 0, 500'000'000), zone_), june(11, 14, 0))
      << "compared to the second";
  // One second before two o'clock the time is still ahead, so the answer stays on the same day.
  EXPECT_EQ(parse_reset_time("resets 2pm", at(2026, 6, 10, 13, 59, 59), zone_), june(10, 14, 0));
}

// On 29 March the clock jumps from 2:00 to 3:00, so 2:30 does not exist; on 25 October it goes
// back from 3:00 to 2:00, so 2:30 comes twice and names no single moment.
TEST_F(UsageLimitsTest, WallTimesInAClockChangeAreRefused) {
  EXPECT_EQ(parse_reset_time("resets 2:30am", at(2026, 3, 29, 1, 0), zone_), std::nullopt) << "spring gap";
  EXPECT_EQ(parse_reset_time("resets 2:30am", at(2026, 10, 25, 1, 0), zone_), std::nullopt) << "autumn fold";
  // The offset belongs to the reset time and not to now: at 1:00 winter time still holds, but 3:30
  // lies after the jump and carries +02:00.
  EXPECT_EQ(parse_reset_time("resets 3:30am", at(2026, 3, 29, 1, 0), zone_),
            (OffsetDateTime{DateTime{{2026, 3, 29}, 3, 30, 0, 0}, kSummer}));
}

TEST_F(UsageLimitsTest, CodexNotices) {
  const std::string line = "■ You've hit your usage limit. Upgrade to Pro, or try again at 3:05 PM.";
  struct Case {
    std::string screen;
    // None here means no notice was found; a notice whose own `resets_at` is none was found, but
    // its time could not be read.
    std::optional<UsageLimitNotice> notice;
  } cases[] = {
      {line + "\n\n› Ask Codex", UsageLimitNotice{line, june(10, 15, 5)}},
      {"  ■ You've hit your usage limit, or try again at\n  3:05pm.\n› Ask\n",
       UsageLimitNotice{"■ You've hit your usage limit, or try again at 3:05pm.", june(10, 15, 5)}},
      {"■ Usage limit reached. Try again at 1:30\n  AM,\n  then\n  retry\n  more",
       UsageLimitNotice{"■ Usage limit reached. Try again at 1:30 AM, then retry", june(11, 1, 30)}},
      {"■ You've hit your usage limit. Try again in 2 days 4 hours.",
       UsageLimitNotice{"■ You've hit your usage limit. Try again in 2 days 4 hours.", std::nullopt}},
      {"■ You've hit your usage limit. Try again at 15:05",
       UsageLimitNotice{"■ You've hit your usage limit. Try again at 15:05", std::nullopt}},
      {"■ You've hit your usage limit. Try again at 3pm",
       UsageLimitNotice{"■ You've hit your usage limit. Try again at 3pm", std::nullopt}},
      {"Claude usage limit reached, try again at 3:05pm", std::nullopt},
      {"usage limit reached at 1:00am\nlater: usage limit reached, try again at 4:00 pm",
       UsageLimitNotice{"later: usage limit reached, try again at 4:00 pm", june(10, 16, 0)}},
      {padded("usage limit reached", 40), std::nullopt},
      {padded("usage limit reached", 39),
       UsageLimitNotice{"usage limit reached filler filler filler", std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(codex_usage_limit(c.screen, now(), zone_), c.notice) << c.screen;
}

// Unlike the Codex reader, this one wants the reset on the same line, so a bare "You've hit your
// limit" gives no notice at all.
TEST_F(UsageLimitsTest, ClaudeNotices) {
  struct Case {
    std::string screen;
    std::optional<UsageLimitNotice> notice;
  } cases[] = {
      {"⎿  You've hit your limit · resets 3pm (Europe/Stockholm)  \n❯ ",
       UsageLimitNotice{"⎿  You've hit your limit · resets 3pm (Europe/Stockholm)", june(10, 15, 0)}},
      {"YOU'VE REACHED YOUR WEEKLY LIMIT, RESETS 9AM",
       UsageLimitNotice{"YOU'VE REACHED YOUR WEEKLY LIMIT, RESETS 9AM", june(11, 9, 0)}},
      {"You've hit your limit", std::nullopt},
      {"hit your limit, resets 1am\nhit your limit, resets 2am",
       UsageLimitNotice{"hit your limit, resets 2am", june(11, 2, 0)}},
      {padded("hit your limit, resets 1am", 40), std::nullopt},
      {padded("hit your limit, resets 1am", 39),
       UsageLimitNotice{"hit your limit, resets 1am", june(11, 1, 0)}},
  };
  for (const Case& c : cases) EXPECT_EQ(claude_usage_limit(c.screen, now(), zone_), c.notice) << c.screen;
}

// "Resets at 9:00..." must give "9:00": were "resets " tried before "resets at ", the phrase would
// begin with "at".
TEST(ResetPhrase, TheWordsAfterTheFirstPatternThatOccurs) {
  struct Case {
    const char* text;
    std::optional<std::string> phrase;
  } cases[] = {
      {"limit reached · resets 5pm (Europe/Berlin) | esc", "5pm (Europe/Berlin)"},
      {"Try again at 3:05 PM.\nmore", "3:05 PM"},
      {"Usage limit. Resets at 9:00...  ", "9:00"},
      {"resets 5pm · later", "5pm"},
      {"resets soon", std::nullopt},
      {"will reset at 5pm", std::nullopt},
      {"try again at soon | resets 5pm", std::nullopt},  // only the first pattern found is used
      {"resets ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(reset_phrase(c.text), c.phrase) << c.text;
}

}  // namespace
}  // namespace tavrin::decisions
