/*
 * Checks the naming, matching and progress text of rounds on plain values, and the ending of a
 * signalled round on a real tmux server. The plain tests need no session, since the functions take
 * names and rows as arguments. The last test covers the delayed part: it signals two rounds, waits
 * for one to end and then looks at what must have survived.
 */
#include "integrations/agents/round_bookkeeping.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "base/log_capture.h"
#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/note_delivery_lock.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/session_progress.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/async/rw_lock.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(RoundBookkeeping, CadencePrefixesWithTheOlderNames) {
  // Whole lists are compared, so the order counts too: the canonical name before the older one,
  // and "qbl-" before "tv-" within each.
  const Names growth = {"qbl-dreamer-growth-round-", "tv-dreamer-growth-round-", "qbl-dreamer-map-scan-",
                        "tv-dreamer-map-scan-"};
  EXPECT_EQ(cadence_session_prefixes("growth-round"), growth);
  EXPECT_EQ(cadence_session_prefixes("map_scan"), growth);
  EXPECT_EQ(cadence_session_prefixes("narrative"),
            (Names{"qbl-dreamer-narrative-", "tv-dreamer-narrative-"}));
  // The round's name carries the cadence folded: a note asked for "Weekly" reaches "weekly".
  EXPECT_EQ(cadence_session_prefixes("Narrative"),
            (Names{"qbl-dreamer-narrative-", "tv-dreamer-narrative-"}));
  EXPECT_EQ(cadence_session_prefixes("Growth_Round"), growth);
}

TEST(RoundBookkeeping, MatchesTheRoundOfACadencePeriodAndMap) {
  const std::string weekly = "qbl-dreamer-weekly-v6efd14a7-1";
  const std::string march = "qbl-dreamer-monthly-2025-03-v6efd14a7-1";
  const std::string april = "tv-dreamer-monthly-2025-04-v6efd14a7-2";
  // The double hyphen sets the map "acme" apart from the cadence "studio".
  const std::string acme = "qbl-dreamer-studio--acme-v6efd14a7-3";
  // Written with the older name and an underscore, yet found below under both "growth_round" and
  // "map-scan", because both sides are brought to "growth-round".
  const std::string scan = "qbl-dreamer-map_scan-v6efd14a7-4";
  // Holds a session that is no round and a second weekly one at the end, so that skipping and the
  // first match are both put to the test.
  const Names all = {"work", weekly, march, april, acme, scan, "qbl-dreamer-weekly-v6efd14a7-9"};
  using Opt = std::optional<std::string>;
  struct Case {
    std::string cadence;
    Opt period, map, found;
  } cases[] = {
      {"weekly", {}, {}, weekly},  // the first name wins
      {"Weekly", {}, {}, weekly},
      {"monthly", "2025-04", {}, april},
      {"monthly", {}, {}, march},
      {"monthly", "2025-05", {}, {}},
      {"studio", {}, "acme", acme},
      {"studio", {}, {}, {}},             // a round with a map is no match without one
      {"weekly", {}, "acme", {}},         // nor a round without a map for one
      {"weekly", "2025-03", {}, weekly},  // a name without a period matches any
      {"growth_round", {}, {}, scan},
      {"map-scan", {}, {}, scan},
      {"daily", {}, {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(match_round_session(all, c.cadence, c.period, c.map), c.found) << c.cadence;
}

TEST(RoundBookkeeping, ProgressText) {
  // Fixes the zone, as the expected texts carry "+0000" and would differ on a machine set to
  // another one.
  testing::ScopedEnv zone("TZ", "UTC");
  EXPECT_EQ(local_time_text(0), "1970-01-01 00:00:00 +0000");
  // The smallest value lies outside the calendar and comes back as its plain number.
  EXPECT_EQ(local_time_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(render_rounds_progress_text({}), "Progress\nNothing is running.\n");

  // Each row is a copy of the one before with more filled in, so a field set on `started` also
  // holds for `busy`.
  decisions::MapScanSession bare;
  bare.session = "qbl-dreamer-weekly-1";
  decisions::MapScanSession started = bare;
  started.session = "qbl-dreamer-daily-2";
  started.spawned_at = 0;
  started.transcript = true;
  decisions::MapScanSession busy = started;
  busy.session = "qbl-dreamer-monthly-3";
  busy.moved_at = 60;
  busy.now = "Reading the bank notes";
  // The tool message is shown with "› " in front and the assistant's without it.
  busy.recent = {{std::nullopt, "tool", "ls -la"}, {std::nullopt, "assistant", "Two accounts."}};
  EXPECT_EQ(
      render_rounds_progress_text({bare, started, busy}),
      "Progress\n"
      "\nqbl-dreamer-weekly-1\nNo transcript found\n"
      "\nqbl-dreamer-daily-2\nStarted 1970-01-01 00:00:00 +0000\n"
      "\nqbl-dreamer-monthly-3\nStarted 1970-01-01 00:00:00 +0000 · last moved 1970-01-01 00:01:00 +0000\n"
      "Now: Reading the bank notes\nLast messages:\n  › ls -la\n  Two accounts.\n");
}

TEST(RoundBookkeeping, AMarkerCountsAsSignalledWithAnEmptyLog) {
  const testing::TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  const std::string session = "qbl-dreamer-yearly-v6efd14a7-77";
  // Asked before the marker exists, so that the later yes can only come from the marker.
  EXPECT_FALSE(session_finished_check(session));
  // Has to succeed first: an ofstream makes no folders, and its failure to open would not be
  // reported here.
  ASSERT_TRUE(session_own_dir(session));
  // Opening the stream is enough to create the file. The temporary is closed at the end of the
  // statement, before the check.
  std::ofstream(*completion_sentinel_path(session)) << "";
  EXPECT_TRUE(session_finished_check(session));
}

TEST(RoundBookkeeping, OneNoteAtATime) {
  auto held = note_delivery_lock().try_write();
  ASSERT_TRUE(held);
  EXPECT_FALSE(note_delivery_lock().try_write());
  // Gives the lock back by destroying the guard; the next attempt succeeds only because of this.
  held.reset();
  EXPECT_TRUE(note_delivery_lock().try_write());
}

class SignalledRoundTest : public tavrin::testing::AgentSessionTest {
 protected:
  SignalledRoundTest() : AgentSessionTest("signalled-round") {}
};

TEST_F(SignalledRoundTest, ReapsOnlyThisVaultsRoundTwoSecondsLater) {
  const std::string round = round_name("weekly");
  // Looks like a round in all but the vault tag, which is not this vault's.
  const std::string other_vault = "qbl-dreamer-weekly-v00000000-5";
  start_fake(round);
  server_.start_shell(other_vault);
  server_.start_shell("work");
  ASSERT_TRUE(session_own_dir(round));
  const fs::path marker = *completion_sentinel_path(round);
  // The marker is there from the start, so its absence later proves that the ending removed it.
  std::ofstream(marker) << "";

  log::LogCapture capture;
  // Read before the request, so the measured span can't come out shorter than the real delay.
  const auto asked = std::chrono::steady_clock::now();
  reap_signalled_round(round);
  reap_signalled_round(other_vault);
  EXPECT_TRUE(capture.contains("Run " + round + " signalled complete (signal_run_complete) — reaping"));
  EXPECT_TRUE(session_finished_check(round));
  ASSERT_TRUE(wait_until([&] { return !alive(round); }));
  // The lower bound shows that the round was not ended at once; 1900 instead of 2000 ms leaves
  // some slack.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1900));
  // Waited for separately, since the marker may go a moment after the session does.
  EXPECT_TRUE(wait_until([&] { return !fs::exists(marker); }));
  EXPECT_TRUE(alive(other_vault));
  EXPECT_TRUE(alive("work"));
  const auto completed = list_completed_sessions();
  EXPECT_TRUE(std::ranges::any_of(
      completed, [&](const CompletedSession& c) { return c.session == round && c.reason == "signalled"; }));
}

}  // namespace
}  // namespace tavrin::integrations::agents
