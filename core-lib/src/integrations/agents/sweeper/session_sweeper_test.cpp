#include "integrations/agents/sweeper/session_sweeper.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/log_capture.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/held_rounds.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "platform/program_lookup.h"
#include "services/config_folder_fixture.h"
#include "services/config_service.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/tmux_server.h"
#include "time/civil.h"
#include "time/rfc3339.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that cannot be opened reads as an empty string, so a search for text in a log not yet
// written simply finds nothing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HeldRoundHold, HoldTwiceRefreshesAndReleaseClears) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "held-rounds.json";
  HeldRoundList list(file);
  EXPECT_FALSE(list.hold("qbl-yours-v6efd14a7-1", "signed_out", "x", 1000)) << "not a round";
  EXPECT_FALSE(fs::exists(file));

  ASSERT_TRUE(list.hold("qbl-dreamer-weekly-v6efd14a7-1", "signed_out", "Claude Code is asking to be signed in", 1000));
  auto rounds = list.snapshot();
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_EQ(rounds[0].cadence, "weekly");
  EXPECT_EQ(rounds[0].period, std::nullopt);
  EXPECT_EQ(rounds[0].attempts, 0u);
  // The first retry falls 60 seconds after the hold: 1000 + 60.
  EXPECT_EQ(rounds[0].next_try, 1060);
  const std::string since = rounds[0].since;
  // Twenty-five characters is the length of a timestamp with a numeric offset and no fraction,
  // such as 2025-03-01T10:00:00+00:00, where index 10 is the "T".
  EXPECT_TRUE(since.size() >= 25 && since[10] == 'T') << since;
  EXPECT_NE(read_file(file).find("\"line\": \"Claude Code is asking to be signed in\""), std::string::npos);

  // A second hold of the same round (a later session) keeps since and attempts.
  (void)list.take_due(1060);  // attempts 1
  ASSERT_TRUE(list.hold("qbl-dreamer-weekly-v6efd14a7-2", "did_not_start", "$", 2000));
  rounds = list.snapshot();
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_EQ(rounds[0].since, since);
  EXPECT_EQ(rounds[0].attempts, 1u);
  EXPECT_EQ(rounds[0].reason, "did_not_start");
  EXPECT_EQ(rounds[0].line, "$");
  // The wait counts from the second hold's time, 2000, and uses the attempt already on record; a
  // repeated hold does not reset the backoff to its first step.
  EXPECT_EQ(rounds[0].next_try, 2000 + held_round_backoff(1));

  // "map_scan" in a name and "growth-round" on record are the same round.
  ASSERT_TRUE(list.hold("qbl-dreamer-growth-round-v6efd14a7-3", "did_not_start", "", 3000));
  EXPECT_EQ(list.snapshot().size(), 2u);
  log::LogCapture capture;
  // This name differs from the held one in spelling and in its last number (9 against 3), yet it
  // has to clear that hold and leave the weekly one.
  list.release("qbl-dreamer-map_scan-v6efd14a7-9");
  EXPECT_EQ(list.snapshot().size(), 1u);
  EXPECT_TRUE(capture.contains("held round qbl-dreamer-map_scan-v6efd14a7-9 is running again: hold cleared"));

  // Releasing a round that is not held writes nothing.
  fs::remove(file);
  // With the file deleted beforehand, any write would bring it back, so its absence afterwards is
  // the check.
  list.release("qbl-dreamer-monthly-2025-03-v6efd14a7-1");
  EXPECT_FALSE(fs::exists(file));
}

// Real tmux on a private server, the stand-in agent linked as "claude"; the pass is driven with
// a moved clock.
class SweeperTest : public tavrin::testing::ConfigFolderTest {
 protected:
  SweeperTest() : ConfigFolderTest("sweeper") {}
  // The inherited SetUp goes first, before anything is created under root_. The vault path saved
  // in the config is the same one tag_ is computed from, so names from round_name carry the
  // configured vault's tag; the config cache is dropped so that later reads see the new path.
  void SetUp() override {
    ConfigFolderTest::SetUp();
    socket_.emplace("QUOBEL_TMUX_SOCKET", server_.socket());
    runtime_.emplace("XDG_RUNTIME_DIR", root_.string());
    fs::create_directories(root_ / "home");
    fs::create_directories(vault_);
    bin_ = root_ / "bin";
    log_ = root_ / "agent.jsonl";
    fs::create_directories(bin_);
    const char* source = std::getenv("QUOBEL_SOURCE_DIR");
    // The path is made absolute because a relative symlink target is resolved from the link's own
    // folder, bin_, and not from the working directory.
    fake_ = fs::absolute(fs::path(source ? source : ".") / "tests/fakes/fake_session_agent.py");
    fs::create_symlink(fake_, bin_ / "claude");
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.vault_path = vault_.string(); }));
    services::invalidate_app_config_cache();
    tmux_ = platform::find_program_on_path("tmux").value().string();
    tag_ = vault_path_fnv_tag(vault_);
  }

  // Two calls with the same cadence within one second give the same name, so sessions that live
  // side by side in a test use different cadences.
  std::string round_name(const std::string& cadence) const {
    return "qbl-dreamer-" + cadence + "-" + tag_ + "-" + std::to_string(timefmt::now().seconds);
  }

  void start_fake(const std::string& session, const json& scenario, std::string_view shows) {
    const fs::path file = root_ / (session + ".scenario.json");
    std::ofstream(file) << scenario.dump();
    ASSERT_TRUE(server_.tmux({"new-session", "-d", "-s", session, "-x", "120", "-y", "40", "-e",
                              "FAKE_AGENT_LOG=" + log_.string(), "-e", "FAKE_AGENT_SCENARIO=" + file.string(),
                              (bin_ / "claude").string()}));
    ASSERT_TRUE(wait_until([&] {
      return capture_pane_plain(tmux_program_command(tmux_), session).find(shows) != std::string::npos;
    }));
  }

  // The exact target matters because tmux otherwise also accepts the beginning of a session name,
  // and another session could answer for a dead one.
  bool alive(const std::string& session) const { return server_.tmux({"has-session", "-t", exact_tmux_target(session)}); }

  static bool held(std::string_view cadence, std::string_view reason) {
    for (const HeldRound& r : list_held_rounds())
      if (r.cadence == cadence && r.reason == reason) return true;
    return false;
  }

  static bool completed(const std::string& session, std::string_view reason) {
    for (const CompletedSession& c : list_completed_sessions())
      if (c.session == session && c.reason == reason) return true;
    return false;
  }

  // Tests the condition before the deadline, so `done` runs at least once even with a limit of
  // zero. The steady clock keeps the wait independent of changes to the system time.
  template <class F>
  static bool wait_until(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  testing::TmuxServer server_;
  // Optional because the values are known only when SetUp runs. Declared after server_, they are
  // destroyed before it.
  std::optional<testing::ScopedEnv> socket_, runtime_;
  fs::path bin_, log_, fake_;
  std::string tmux_, tag_;
};

TEST_F(SweeperTest, ReapsOnTheSentinelAndEndsABareShellAtNinetySeconds) {
  const std::int64_t now = timefmt::now().seconds;
  const std::string done = round_name("quarterly");
  start_fake(done, json::object(), "❯");
  const auto sentinel = completion_sentinel_path(done);
  ASSERT_TRUE(sentinel);
  std::ofstream(*sentinel) << "";
  const std::string shell = round_name("yearly");
  server_.start_shell(shell);

  // One pass shows both rules: the session with a sentinel is ended whatever its age, while the
  // bare shell is still under ninety seconds and stays.
  sweep_sessions(now + 89);
  EXPECT_FALSE(alive(done));
  EXPECT_FALSE(fs::exists(*sentinel));
  EXPECT_TRUE(completed(done, "sentinel"));
  EXPECT_TRUE(alive(shell)) << "a shell at 89 s may still become the agent";

  log::LogCapture capture;
  // `now` was read before the sessions started, so the shell may be slightly younger than 95
  // seconds here; the five seconds above the limit absorb that start-up time.
  sweep_sessions(now + 95);
  EXPECT_FALSE(alive(shell));
  EXPECT_TRUE(completed(shell, "did-not-start"));
  EXPECT_TRUE(held("yearly", "did_not_start"));
  EXPECT_TRUE(capture.contains("the agent is not running: ending it and holding its round"));
}

TEST_F(SweeperTest, SignedOutRoundIsHeldAndTheEmptiedServerStopped) {
  const std::string yours = "qbl-yours-" + tag_ + "-1";
  server_.start_shell(yours);
  const std::string out = round_name("daily");
  // The nested braces build {"screens": [{"name": "login", "text": …}]}; the additional level
  // makes the one-screen list an array.
  start_fake(out, {{"screens", {{{"name", "login"}, {"text", "Not logged in · Please run /login"}}}}}, "Not logged in");

  log::LogCapture capture;
  sweep_sessions(timefmt::now().seconds);
  EXPECT_FALSE(alive(out));
  EXPECT_TRUE(held("daily", "signed_out"));
  EXPECT_TRUE(is_signed_out_session(out));
  EXPECT_TRUE(capture.contains("session " + out + " is signed out: Not logged in · Please run /login"));
  EXPECT_TRUE(alive(yours)) << "a person's session keeps the server";
  EXPECT_FALSE(capture.contains("stopped the brand's tmux server"));

  // Two signed-out rounds and nothing else: one kill-server, counting both.
  server_.tmux({"kill-session", "-t", exact_tmux_target(yours)});
  const std::string a = round_name("weekly"), b = round_name("monthly");
  start_fake(a, {{"screens", {{{"name", "login"}, {"text", "API Error: 401 OAuth token has expired"}}}}}, "401");
  start_fake(b, {{"screens", {{{"name", "login"}, {"text", "API Error: 401 OAuth token has expired"}}}}}, "401");
  log::LogCapture second;
  sweep_sessions(timefmt::now().seconds);
  EXPECT_TRUE(second.contains("sweeper: ended 2 signed-out round(s) and stopped the brand's tmux server"));
  // list-sessions fails when no server is running, so false here means that the server itself is
  // gone, not just its sessions.
  EXPECT_FALSE(server_.tmux({"list-sessions"}));
}

TEST_F(SweeperTest, DeclinesAnUnseenPermissionDialogAfterThirtySeconds) {
  const std::string session = round_name("weekly");
  const std::string dialog =
      " Bash command\n   rm -rf build\n Do you want to proceed?\n ❯ 1. Yes\n   2. Yes, and don't ask again for rm "
      "commands\n   3. No, and tell Claude what to do differently (esc)\n\n Enter to confirm · Esc to cancel";
  start_fake(session, {{"screens", {{{"name", "permission"}, {"text", dialog}}}}}, "Do you want to proceed?");
  const std::int64_t now = timefmt::now().seconds;
  // This pass sees the dialog first and must leave it alone. Passes 29 and 30 seconds later then
  // bracket the limit from both sides.
  sweep_sessions(now);
  sweep_sessions(now + 29);
  EXPECT_EQ(read_file(log_).find("\"screen\": \"permission\""), std::string::npos) << "too early";
  log::LogCapture capture;
  sweep_sessions(now + 30);
  ASSERT_TRUE(wait_until([&] { return read_file(log_).find("\"screen\": \"permission\"") != std::string::npos; }));
  // The dialog shows its marker on "1. Yes" and numbers No as 3, so the digit has to come before
  // Enter. The log is JSON text, in which Enter appears as a backslash followed by "r".
  EXPECT_NE(read_file(log_).find("\"keys\": \"3\\r\""), std::string::npos) << read_file(log_);
  EXPECT_TRUE(capture.contains("sat 30 s on a permission dialog nobody can see - answering No (3 Enter)"));
}

TEST_F(SweeperTest, UsageLimitParksTheRoundAndNudgesTwoMinutesAfterTheReset) {
  // Fixes the local zone so that "resets 2pm" means 14:00 UTC and can be compared with times
  // counted from UTC midnight.
  testing::ScopedEnv tz("TZ", "UTC");
  const std::string session = round_name("weekly");
  start_fake(session, {{"screens", {{{"name", "limit"}, {"text", "⎿  You've hit your limit · resets 2pm\n❯ "}}}}},
             "resets 2pm");
  // Integer division drops the time of day: 1000000 / 86400 is 11, and 11 * 86400 = 950400 is that
  // day's midnight.
  const std::int64_t day = timefmt::now().seconds / 86400 * 86400;
  log::LogCapture capture;
  // The pass runs as if at 13:00, so 2pm is still an hour ahead on the same day.
  sweep_sessions(day + 13 * 3600);
  ASSERT_EQ(session_limits().size(), 1u);
  EXPECT_EQ(session_limits()[0].resets_at, timefmt::format_rfc3339(timefmt::Instant{day + 14 * 3600, 0}, 0,
                                                                    {timefmt::FractionDigits::none}));
  EXPECT_TRUE(capture.contains("session " + session + " hit a usage limit (resets "));
  // Exactly 120 seconds past the reset is still too early; the pass one second later is the first
  // to nudge, and it also removes the limit record.
  sweep_sessions(day + 14 * 3600 + 120);
  EXPECT_FALSE(capture.contains("nudging")) << "not before two minutes past the reset";
  EXPECT_EQ(session_limits().size(), 1u);
  sweep_sessions(day + 14 * 3600 + 121);
  EXPECT_TRUE(capture.contains("usage-limit reset passed — nudging " + session));
  EXPECT_TRUE(session_limits().empty());
}

}  // namespace
}  // namespace tavrin::integrations::agents
