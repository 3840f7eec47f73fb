/*
 * Checks the choice of line, the cutting of long lines and the JSON reply against fixed inputs.
 * The first test is a table: each row gives ages relative to one constant clock, the loop turns
 * them into absolute times, and the result is compared field by field. The other two call the
 * cutter and the serialiser directly.
 */
#include "desktop/run_liveness.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::desktop {
namespace {

// A constant clock keeps the window's edges exact: 120 s and 121 s ago fall on different sides at
// each run.
constexpr std::int64_t kLivenessNow = 1'780'000'000;

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Take "the later nudge decides": the steer is 600 s old, the answer 30 s and the activity 300 s.
// The answer is the later nudge and the activity predates it, so the acknowledgement is expected.
// Measured against the steer alone, the activity would have been shown.
TEST(RunLiveness, DecidesTheLineFromSessionsNudgesAndTheRun) {
  const std::string x120 = repeated("x", 120), x96 = repeated("x", 96);
  struct Case {
    const char* what;
    std::optional<std::uint64_t> sessions;
    // Ages count back from the clock, so a larger number is an earlier time.
    std::int64_t steer_ago, answer_ago;  // -1: never
    std::string status, activity;
    std::optional<std::int64_t> updated_ago;
    std::string line;
    bool stopped, working;
  };
  const Case cases[] = {
      {"two sessions: the activity without its blanks", 2, -1, -1, "running", "  Reading March \t", 60,
       "Reading March", false, true},
      {"steer 30 s ago, no session, activity older than the steer", 0, 30, -1, "running", "Reading March",
       100, std::string(kLivenessAcknowledging), false, true},
      {"steer 200 s ago, no session, running", 0, 200, -1, "running", "Reading March", 300,
       std::string(kLivenessStopped), true, false},
      {"an answer 10 min ago counts as a nudge", 1, -1, 600, "running", "Reading March", 900,
       std::string(kLivenessAcknowledging), false, true},
      {"an activity written after the answer is shown", 1, -1, 600, "running", "Reading March", 60,
       "Reading March", false, true},
      {"the later nudge decides", 1, 600, 30, "running", "Reading March", 300,
       std::string(kLivenessAcknowledging), false, true},
      {"no session, no steer, review", 0, -1, -1, "review", "Reading March", 60, std::string(kLivenessIdle),
       false, false},
      {"\"Running\" is not \"running\"", 0, -1, -1, "Running", "Reading March", 60,
       std::string(kLivenessIdle), false, false},
      {"an answer alone does not keep a run alive", 0, -1, 30, "running", "Reading March", 60,
       std::string(kLivenessStopped), true, false},
      {"the steer window includes 120 s", 0, 120, -1, "running", "Checking the bank rows", 10,
       "Checking the bank rows", false, true},
      {"and ends after it", 0, 121, -1, "running", "Checking the bank rows", 10,
       std::string(kLivenessStopped), true, false},
      {"a steer in the future is not recent", 0, -5, -1, "running", "Checking", 10,
       std::string(kLivenessStopped), true, false},
      {"an activity of blanks acknowledges", 1, -1, -1, "running", "   ", 10,
       std::string(kLivenessAcknowledging), false, true},
      {"an unknown update time is not older than the steer", 1, 30, -1, "running", "Checking", std::nullopt,
       "Checking", false, true},
      {"unreachable: the activity as it is", std::nullopt, 30, -1, "running", "  Reading March  ", 100,
       "  Reading March  ", false, true},
      {"unreachable, no activity", std::nullopt, 30, -1, "running", "", 100, std::string(kLivenessIdle),
       false, false},
      {"120 characters without blanks", 3, -1, -1, "running", x120, 10, x96 + "\u2026", false, true},
      {"exactly 96 characters stay whole", 3, -1, -1, "running", x96, 10, x96, false, true},
  };
  // The label is added to each expectation because the rows share the same assertion lines;
  // without it a failure would not tell which row broke.
  for (const Case& c : cases) {
    LivenessFacts f;
    f.sessions = c.sessions;
    // -5 stands for a steer five seconds ahead of the clock.
    f.last_steer_at = c.steer_ago == -1 ? 0 : kLivenessNow - c.steer_ago;
    // Never is mapped to 0, the value the facts use for a nudge that was not made; passing -1
    // through would put the answer one second after the clock.
    f.last_answer_at = c.answer_ago == -1 ? 0 : kLivenessNow - c.answer_ago;
    f.now = kLivenessNow;
    // Status and activity are views into the row's strings, which outlive the facts built from
    // them.
    f.status = c.status;
    f.activity = c.activity;
    // Left unset, the update time stays unknown, which is a different case from an old one.
    if (c.updated_ago) f.updated_at = kLivenessNow - *c.updated_ago;
    const RunLiveness got = decide_run_liveness(f);
    EXPECT_EQ(got.line, c.line) << c.what;
    EXPECT_EQ(got.stopped, c.stopped) << c.what;
    EXPECT_EQ(got.working, c.working) << c.what;
    // Expected straight from the input, so the table needs no column for it.
    EXPECT_EQ(got.sessions_known, c.sessions.has_value()) << c.what;
  }
}

// In the blanks case 90 letters and six white-space characters fill the 96 exactly. The last blank
// is at index 95; cutting there and trimming the end leaves the 90 letters.
TEST(RunLiveness, LongLinesAreCutAtAWordAndCountedInUserPerceivedCharacters) {
  // 20 words of four letters: 99 characters, cut before the blank that the 96th follows.
  const std::string words = repeated("abcd ", 19) + "abcd";
  // The first 96 characters end in "a" at index 95, with the last blank at 94, so 18 whole groups
  // and a final "abcd" remain.
  EXPECT_EQ(liveness_line_cut(words), repeated("abcd ", 18) + "abcd\u2026");
  // Blanks before the cut are dropped with it.
  EXPECT_EQ(liveness_line_cut(repeated("x", 90) + "   \t  " + repeated("y", 10)),
            repeated("x", 90) + "\u2026");
  // e + combining acute is one character: 100 of them are cut to 96, not to 96 code points.
  const std::string accented = repeated("e\xcc\x81", 100);
  EXPECT_EQ(liveness_line_cut(accented), repeated("e\xcc\x81", 96) + "\u2026");
  // These 96 characters take 288 bytes, so a limit counted in bytes would cut them.
  EXPECT_EQ(liveness_line_cut(repeated("e\xcc\x81", 96)), repeated("e\xcc\x81", 96));
  EXPECT_EQ(liveness_line_cut(""), "");
}

// Comparing the raw text pins the key order and the compact spacing, which comparing parsed
// objects would miss.
TEST(RunLiveness, ReplyKeysInOrder) {
  EXPECT_EQ(run_liveness_json({"Got it", false, true, true}),
            R"({"line":"Got it","stopped":false,"working":true,"sessions_known":true})");
}

}  // namespace
}  // namespace tavrin::desktop
