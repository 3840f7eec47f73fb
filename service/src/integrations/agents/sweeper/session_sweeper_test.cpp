#include "integrations/agents/sweeper/session_sweeper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "base/log_capture.h"
#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/held_rounds.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/sweeper/activity_watch.h"
#include "integrations/agents/sweeper/open_card.h"
#include "integrations/agents/sweeper/settings_repair.h"
#include "integrations/agents/tmux_program.h"
#include "services/round_take/round_layer.h"
#include "testing/log_lines.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "time/civil.h"
#include "time/rfc3339.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that is missing gives an empty string, not an error, so a check that some text is absent
// also passes when the file was not written yet.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The list goes by round, not by session: the trailing number of the session name plays no part,
// while the cadence decides whether two names are the same round. A name with no round in it is
// refused before the file is created.
TEST(HeldRoundHold, HoldTwiceRefreshesAndReleaseClears) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "held-rounds.json";
  HeldRoundList list(file);
  EXPECT_FALSE(list.hold("qbl-yours-v6efd14a7-1", "signed_out", "x", 1000)) << "not a round";
  EXPECT_FALSE(fs::exists(file));

  ASSERT_TRUE(list.hold("qbl-dreamer-weekly-v6efd14a7-1", "signed_out",
                        "Claude Code is asking to be signed in", 1000));
  auto rounds = list.snapshot();
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_EQ(rounds[0].cadence, "weekly");
  EXPECT_EQ(rounds[0].period, std::nullopt);
  EXPECT_EQ(rounds[0].attempts, 0u);
  // With no attempts made, the first try comes 60 s after the hold: 1000 + 60 = 1060. Taking the
  // due rounds at exactly 1060 below therefore finds this one.
  EXPECT_EQ(rounds[0].next_try, 1060);
  const std::string since = rounds[0].since;
  EXPECT_TRUE(since.size() >= 25 && since[10] == 'T') << since;
  EXPECT_THAT(read_file(file), HasSubstr("\"line\": \"Claude Code is asking to be signed in\""));

  // A second hold of the same round (a later session) keeps since and attempts.
  (void)list.take_due(1060);  // attempts 1
  ASSERT_TRUE(list.hold("qbl-dreamer-weekly-v6efd14a7-2", "did_not_start", "$", 2000));
  rounds = list.snapshot();
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_EQ(rounds[0].since, since);
  EXPECT_EQ(rounds[0].attempts, 1u);
  EXPECT_EQ(rounds[0].reason, "did_not_start");
  EXPECT_EQ(rounds[0].line, "$");
  // The wait is counted from the second hold's time with the attempts kept from the first, so a
  // round that fails again backs off further instead of starting over at 60 s.
  EXPECT_EQ(rounds[0].next_try, 2000 + held_round_backoff(1));

  // "map_scan" in a name and "growth-round" on record are the same round.
  ASSERT_TRUE(list.hold("qbl-dreamer-growth-round-v6efd14a7-3", "did_not_start", "", 3000));
  // Two entries now: the weekly round, held twice but listed once, and the growth round. The
  // release below names the latter by its other spelling and a session number that was not held.
  EXPECT_EQ(list.snapshot().size(), 2u);
  log::LogCapture capture;
  list.release("qbl-dreamer-map_scan-v6efd14a7-9");
  EXPECT_EQ(list.snapshot().size(), 1u);
  EXPECT_TRUE(capture.contains("held round qbl-dreamer-map_scan-v6efd14a7-9 is running again: hold cleared"));

  // Releasing a round that is not held writes nothing.
  fs::remove(file);
  // The file was removed just above so that a needless write would show as the file coming back.
  list.release("qbl-dreamer-monthly-2025-03-v6efd14a7-1");
  EXPECT_FALSE(fs::exists(file));
}

// Real tmux on a private server, the stand-in agent linked as "claude"; the pass is driven with
// a moved clock.
class SweeperTest : public tavrin::testing::AgentSessionTest {
 protected:
  SweeperTest() : AgentSessionTest("sweeper") {}

  // The multiplexer's creation time of the session (the pass measures ages from it).
  std::int64_t created(const std::string& session) const {
    // std::stoll throws when tmux prints no number, so asking for a session that is gone fails the
    // test here instead of giving an age counted from zero.
    return std::stoll(
        tmux_out({"display-message", "-p", "-t", exact_tmux_target(session), "#{session_created}"}));
  }

  // Compares cadence and reason but not the session, so a hold left by another session of the same
  // cadence would match too. A test that relies on it needs a cadence and reason pair not already
  // held.
  static bool held(std::string_view cadence, std::string_view reason) {
    for (const HeldRound& r : list_held_rounds())
      if (r.cadence == cadence && r.reason == reason) return true;
    return false;
  }

  // Needs both the exact session name and the reason, because the point of these checks is which
  // rule ended the session, not just that it ended.
  static bool completed(const std::string& session, std::string_view reason) {
    for (const CompletedSession& c : list_completed_sessions())
      if (c.session == session && c.reason == reason) return true;
    return false;
  }
};

TEST_F(SweeperTest, ReapsOnTheSentinelAndEndsABareShellAtNinetySeconds) {
  // Read before the sessions start, so a session's age at now + 89 is at most 89 s however slow
  // the set-up is. The later pass at now + 95 leaves 5 s of set-up time before the shell would
  // still be younger than 90 s.
  const std::int64_t now = timefmt::now().seconds;
  const std::string done = round_name("quarterly");
  start_fake(done, json::object(), "❯");
  const auto sentinel = completion_sentinel_path(done);
  ASSERT_TRUE(sentinel && session_own_dir(done));
  // An ofstream creates no parent folder, so the session's own folder has to be there first. The
  // file stays empty: that it exists is enough to end the round.
  std::ofstream(*sentinel) << "";
  const std::string shell = round_name("yearly");
  server_.start_shell(shell);

  // One pass, two outcomes: the sentinel ends its round at once, whatever its age, and the file
  // goes with it, while the shell is still inside its ninety seconds.
  sweep_sessions(now + 89);
  EXPECT_FALSE(alive(done));
  EXPECT_FALSE(fs::exists(*sentinel));
  EXPECT_TRUE(completed(done, "sentinel"));
  EXPECT_TRUE(alive(shell)) << "a shell at 89 s may still become the agent";

  log::LogCapture capture;
  sweep_sessions(now + 95);
  EXPECT_FALSE(alive(shell));
  // The two lists spell the reason differently, "did-not-start" for the completed session and
  // "did_not_start" for the held round; both are compared as plain text.
  EXPECT_TRUE(completed(shell, "did-not-start"));
  EXPECT_TRUE(held("yearly", "did_not_start"));
  EXPECT_TRUE(capture.contains("the agent is not running: ending it and holding its round"));
}

// Claude Code's own screens: its login menu, and its refusal of a message it could not send.
const json kLoginScreen = {{"screens",
                            {{{"name", "login"},
                              {"text",
                               "Select login method:\n\n ❯ 1. Claude account with subscription\n   2. "
                               "Anthropic Console account"}}}}};
// Unlike the login menu, this screen still draws the prompt box, so the sign-out has to be read
// from the 401 line above it and not from the lack of a prompt.
const json kExpiredScreen = {
    {"screens",
     {{{"name", "login"},
       {"text", "> Go on\n  ⎿  API Error: 401 OAuth token has expired\n\n╭──────╮\n│ ❯    │\n╰──────╯"}}}}};

// Three stages decide who may stop the server: first a person's session still runs on it, then it
// is empty but not known as this service's, and last it is empty and remembered as the service's
// own.
TEST_F(SweeperTest, SignedOutRoundIsHeldAndOnlyItsOwnEmptiedServerStopped) {
  const std::string yours = "qbl-yours-" + tag_ + "-1";
  server_.start_shell(yours);
  const std::string out = round_name("daily");
  start_fake(out, kLoginScreen, "Select login method");

  log::LogCapture capture;
  sweep_sessions(timefmt::now().seconds);
  EXPECT_FALSE(alive(out));
  EXPECT_TRUE(held("daily", "signed_out"));
  EXPECT_TRUE(is_signed_out_session(out));
  EXPECT_TRUE(capture.contains("session " + out + " is signed out: Select login method:"));
  EXPECT_TRUE(alive(yours)) << "a person's session keeps the server";
  EXPECT_FALSE(capture.contains("stopped the brand's tmux server"));

  // Two signed-out rounds and nothing else, on a server the test started (and keeps when empty):
  // not this service's to stop.
  ASSERT_TRUE(server_.tmux({"set-option", "-g", "exit-empty", "off"}));
  // Takes away the last session that is not a round. With exit-empty turned off above, tmux does
  // not quit by itself when it runs empty, so a server gone after the next pass could only have
  // been stopped by the pass.
  server_.tmux({"kill-session", "-t", exact_tmux_target(yours)});
  const std::string a = round_name("weekly"), b = round_name("monthly");
  start_fake(a, kExpiredScreen, "401");
  start_fake(b, kExpiredScreen, "401");
  log::LogCapture second;
  sweep_sessions(timefmt::now().seconds);
  EXPECT_FALSE(alive(a) || alive(b));
  EXPECT_FALSE(second.contains("stopped the brand's tmux server"));
  // The process id is read from the server that just survived being emptied; the last stage needs
  // that same id to mark the server as the service's own.
  const auto server = tmux_server_pid(head());
  ASSERT_TRUE(server) << "the emptied server was stopped";

  // Once the server is one this service started for its rounds, the last signed-out round stops it.
  remember_own_tmux_server(*server);
  // A session is needed again: the server is stopped as the follow-up to ending a signed-out
  // round, and the count in the log line covers this pass alone, hence 1 and not 3.
  const std::string c = round_name("yearly");
  start_fake(c, kExpiredScreen, "401");
  log::LogCapture third;
  sweep_sessions(timefmt::now().seconds);
  EXPECT_TRUE(third.contains("sweeper: ended 1 signed-out round(s) and stopped the brand's tmux server"));
  // Listing sessions fails because no server answers any more; an empty server that still ran
  // would not prove the stop.
  EXPECT_FALSE(server_.tmux({"list-sessions"}));
}

// The wait runs from the first pass that saw the dialog, not from when it appeared: seen at now,
// left alone at 29 s, answered at 30 s. Leave out the first pass and the one at now + 30 would
// merely start the wait.
TEST_F(SweeperTest, DeclinesAnUnseenPermissionDialogAfterThirtySeconds) {
  const std::string session = round_name("weekly");
  // The refusal is the third choice here, and the second would grant the command for good, so the
  // digit sent has to be the one in front of "No". That is why the keys are checked exactly as 3
  // and Enter.
  const std::string dialog =
      " Bash command\n   rm -rf build\n Do you want to proceed?\n ❯ 1. Yes\n   2. Yes, and don't ask again "
      "for rm "
      "commands\n   3. No, and tell Claude what to do differently (esc)\n\n Enter to confirm · Esc to cancel";
  start_fake(session, {{"screens", {{{"name", "permission"}, {"text", dialog}}}}}, "Do you want to proceed?");
  const std::int64_t now = timefmt::now().seconds;
  sweep_sessions(now);
  sweep_sessions(now + 29);
  EXPECT_THAT(read_file(log_), Not(HasSubstr("\"screen\": \"permission\""))) << "too early";
  log::LogCapture capture;
  sweep_sessions(now + 30);
  ASSERT_TRUE(
      wait_until([&] { return read_file(log_).find("\"screen\": \"permission\"") != std::string::npos; }));
  EXPECT_THAT(read_file(log_), HasSubstr("\"keys\": \"3\\r\"")) << read_file(log_);
  EXPECT_TRUE(capture.contains("sat 30 s on a permission dialog nobody can see - answering No (3 Enter)"));
}

// The notice gives a clock time without a date or zone. TZ is set to UTC so that "2pm" means 14:00
// UTC, and the passes are placed around that hour whatever the real time is.
TEST_F(SweeperTest, UsageLimitParksTheRoundAndNudgesTwoMinutesAfterTheReset) {
  testing::ScopedEnv tz("TZ", "UTC");
  const std::string session = round_name("weekly");
  start_fake(session,
             {{"screens", {{{"name", "limit"}, {"text", "⎿  You've hit your limit · resets 2pm\n❯ "}}}}},
             "resets 2pm");
  // Whole-number division drops the time of day and leaves midnight UTC: 1772357400 / 86400 is
  // 20513, and 20513 * 86400 is 1772323200.
  const std::int64_t day = timefmt::now().seconds / 86400 * 86400;
  log::LogCapture capture;
  // At 13:00 the reset is still ahead, so "2pm" is read as today's. The record is expected to hold
  // 14:00 of the same day.
  sweep_sessions(day + 13 * 3600);
  ASSERT_EQ(usage_limited_sessions().size(), 1u);
  EXPECT_EQ(
      usage_limited_sessions()[0].resets_at,
      timefmt::format_rfc3339(timefmt::Instant{day + 14 * 3600, 0}, 0, {timefmt::FractionDigits::none}));
  EXPECT_TRUE(capture.contains("session " + session + " hit a usage limit (resets "));
  // Exactly 120 s past the reset is still too early; the nudge goes out at 121 s, so the limit has
  // to be exceeded, not just reached.
  sweep_sessions(day + 14 * 3600 + 120);
  EXPECT_FALSE(capture.contains("nudging")) << "not before two minutes past the reset";
  EXPECT_EQ(usage_limited_sessions().size(), 1u);
  sweep_sessions(day + 14 * 3600 + 121);
  EXPECT_TRUE(capture.contains("usage-limit reset passed — nudging " + session));
  EXPECT_TRUE(usage_limited_sessions().empty());
  // The notice still on the pane after the nudge is the limit just nudged, not tomorrow's.
  ASSERT_THAT(pane(session), HasSubstr("resets 2pm"));
  // At 14:02:11 the same text could be read as 2pm tomorrow, which would park the round again for
  // almost a day. The pass has to remember that this notice was already dealt with.
  sweep_sessions(day + 14 * 3600 + 131);
  EXPECT_TRUE(usage_limited_sessions().empty());
}

TEST_F(SweeperTest, ANoticeGoneBeforeItsResetIsDroppedWithoutANudge) {
  testing::ScopedEnv tz("TZ", "UTC");
  const std::string session = round_name("monthly");
  start_fake(session, {{"screens", {{{"name", "limit"}, {"text", "⎿  You've hit your limit · resets 2pm"}}}}},
             "resets 2pm");
  const std::int64_t day = timefmt::now().seconds / 86400 * 86400;
  sweep_sessions(day + 13 * 3600);
  ASSERT_TRUE(is_parked_on_usage_limit(session));
  ASSERT_TRUE(server_.tmux({"send-keys", "-t", exact_tmux_target(session), "Enter"}));
  ASSERT_TRUE(wait_until([&] { return pane(session).find("resets") == std::string::npos; }));
  log::LogCapture capture;
  // Five minutes past the reset is well beyond the 121 s at which a parked round is nudged, so the
  // missing nudge is due to the notice having gone and not to the time.
  sweep_sessions(day + 14 * 3600 + 300);
  EXPECT_FALSE(is_parked_on_usage_limit(session));
  EXPECT_FALSE(capture.contains("nudging"));
  EXPECT_TRUE(submitted().empty());
}

// Both sessions show the same error and both files have the same broken content; the path on the
// screen is the one thing that differs, and it alone decides whether the file is rewritten.
TEST_F(SweeperTest, RepairsOnlyClaudeCodesSettingsFilesAndOnlyOnce) {
  const auto error_screen = [](const fs::path& file) {
    return "Settings Error\n\n " + file.string() +
           "\n  └ permissions\n    └ deny: Expected array, but received null\n\n ❯ 1. Exit and fix manually\n"
           "   2. Continue without these settings\n";
  };
  // Two of the lists are null, which gives the "removed 2 null value(s)" below. The valid list and
  // the model setting have to come through unchanged.
  const std::string broken =
      R"j({"permissions": {"allow": ["Bash(ls)"], "deny": null, "ask": null}, "model": "x"})j";
  fs::create_directories(vault_ / ".claude");
  const fs::path ours = vault_ / ".claude" / "settings.local.json";
  const fs::path foreign = root_ / "notes.json";
  std::ofstream(ours) << broken;
  std::ofstream(foreign) << broken;
  const std::string a = round_name("weekly"), b = round_name("monthly");
  start_fake(a, {{"screens", {{{"name", "settings"}, {"text", error_screen(ours)}}}}}, "Settings Error");
  start_fake(b, {{"screens", {{{"name", "settings"}, {"text", error_screen(foreign)}}}}}, "Settings Error");

  log::LogCapture capture;
  sweep_sessions(timefmt::now().seconds);
  // The nulls are removed with their keys, not turned into empty lists. The file is written back
  // with two-space indents and a final newline, so the comparison is byte for byte.
  EXPECT_EQ(
      read_file(ours),
      "{\n  \"permissions\": {\n    \"allow\": [\n      \"Bash(ls)\"\n    ]\n  },\n  \"model\": \"x\"\n}\n");
  EXPECT_TRUE(capture.contains("sweeper: " + a + " stopped on Claude Code's Settings Error for " +
                               ours.string() + " — removed 2 null value(s), restarting the round"));
  // "2" continues past the screen, then the launch line is recalled and run again.
  EXPECT_EQ(screen_keys("settings"), "2\r");
  ASSERT_TRUE(wait_until([&] { return submitted().size() == 1; }));
  bool up = false;
  for (const json& r : records()) up = up || r.value("key", "") == "Up";
  EXPECT_TRUE(up);

  EXPECT_EQ(read_file(foreign), broken) << "a path any pane can print is not rewritten";
  EXPECT_TRUE(capture.contains("sweeper: " + b + " stopped on a Settings Error for " + foreign.string() +
                               ", which is not one of Claude Code's settings files: left as it is"));
  EXPECT_TRUE(alive(b));

  // Each session gets one attempt.
  std::ofstream(ours) << broken;
  // The file is broken again and the second session's pane still shows its error, yet neither is
  // mentioned in this pass: the attempt is counted per session, also for the one whose file was
  // left alone.
  log::LogCapture again;
  sweep_sessions(timefmt::now().seconds);
  EXPECT_FALSE(again.contains("Settings Error"));
}

TEST(SettingsRepairFiles, TheAllowedPathsAndTheVaultsLinks) {
  testing::TempDir dir;
  // The app's own Claude Code home is below the data folder; the person's own is never rewritten.
  utils::ScopedServiceFolders folders(utils::service_folders_under(dir.path()));
  // Points Claude Code's own variable at the person's folder, to show that a folder does not
  // become writable for the repair by being named in the environment.
  testing::ScopedEnv config("CLAUDE_CONFIG_DIR", (dir.path() / "person").string());
  const fs::path vault = dir.path() / "vault";
  const fs::path home = dir.path() / "data/Quobel/engines/claude/round";
  // The file has to lie directly in the app's round home or the vault's .claude folder, under one
  // of the expected names, after ".." is worked out. Hence "sub/../settings.json" passes,
  // "projects/settings.json" does not, and a relative path is refused because it names no fixed
  // place.
  struct Case {
    fs::path file;
    bool allowed;
  } cases[] = {
      {home / "settings.json", true},
      {dir.path() / "person" / "settings.json", false},
      {dir.path() / "home" / ".claude" / "settings.json", false},
      {vault / ".claude" / "settings.json", true},
      {vault / ".claude" / "settings.local.json", true},
      {vault / ".claude" / "sub" / ".." / "settings.json", true},
      {vault / ".claude" / "other.json", false},
      {vault / "settings.json", false},
      {home / "projects" / "settings.json", false},
      {"relative/.claude/settings.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_claude_settings_file(c.file, vault), c.allowed) << c.file;

  // A vault's settings file that links out of the vault is not read.
  fs::create_directories(vault / ".claude");
  std::ofstream(dir.path() / "outside.json") << R"({"permissions": {"deny": null}})";
  fs::create_symlink(dir.path() / "outside.json", vault / ".claude" / "settings.json");
  EXPECT_FALSE(repair_claude_settings_file(vault / ".claude" / "settings.json", vault));
  EXPECT_EQ(read_file(dir.path() / "outside.json"), R"({"permissions": {"deny": null}})");
  // A FIFO is refused rather than waited on; a cut-off file is not JSON.
  ASSERT_EQ(::mkfifo((vault / ".claude" / "settings.local.json").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until someone writes to it, which would hang the
  // sweeper's thread and with it the passes for the other sessions.
  EXPECT_FALSE(repair_claude_settings_file(vault / ".claude" / "settings.local.json", vault));
  std::ofstream(dir.path() / "claude.json") << R"({"permissions": {"deny": nu)";
  // The name is not one of the allowed ones, yet the error is about the JSON: this function judges
  // the file, and whether the path may be touched is a separate question for
  // is_claude_settings_file.
  auto cut = repair_claude_settings_file(dir.path() / "claude.json", vault);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().to_string(), "the file is not valid JSON");
  std::ofstream(dir.path() / "huge.json")
      << "{\"permissions\": {}, \"pad\": \"" << std::string(5u << 20, 'x') << "\"}";
  EXPECT_FALSE(repair_claude_settings_file(dir.path() / "huge.json", vault));
}

// A round's Claude Code home is its own copy in its space, bound where the rounds' home of the
// app's own (its template) lies: the pane names the template, and the repair writes the copy,
// through no link, never the template nor another kind's home.
TEST(SettingsRepairFiles, ARoundsOwnCopyInItsSpaceNeverTheTemplate) {
  testing::TempDir dir;
  utils::ScopedServiceFolders folders(utils::service_folders_under(dir.path()));
  testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  const std::string broken = R"({"permissions": {"allow": [], "deny": null}})";
  // "round" is the template for the rounds' home and "attended" is another kind's home. Both get
  // the same broken file, so a write to the wrong one would show.
  const fs::path engines = dir.path() / "data/Quobel/engines/claude";
  const fs::path template_file = engines / "round/settings.json";
  fs::create_directories(engines / "round");
  fs::create_directories(engines / "attended");
  std::ofstream(template_file) << broken;
  std::ofstream(engines / "attended/settings.json") << broken;
  const auto layers = session_layers_dir();
  ASSERT_TRUE(layers);
  const std::string session = "qbl-dreamer-weekly-v00000000-1772357400";
  auto made = services::round_take::make_round_layer(*layers, session, 1 << 20);
  // The layer depends on what the machine allows; where it cannot be made the test is skipped,
  // since nothing after this would say anything about the repair.
  if (!made) GTEST_SKIP() << made.error().to_string();
  ASSERT_TRUE(services::round_take::make_round_space_places(*layers, session,
                                                            {{engines / "round", "home/claude"}}, {}));
  // The file is already in the space with the template's content: nothing here writes it, and the
  // repair below still finds one null in it.
  const fs::path copy =
      services::round_take::round_space_place(*layers, session, "home/claude/settings.json");
  ::chmod(copy.c_str(), 0640);

  // The path handed in is the template's, as the agent prints it in its pane; the repair has to
  // translate it to the round's copy through the session name.
  auto removed = repair_session_settings_file(session, template_file, dir.path() / "vault");
  ASSERT_TRUE(removed) << removed.error().to_string();
  EXPECT_EQ(*removed, 1u);
  // The empty "allow" list stays: an empty list is valid, and just the null is taken out.
  EXPECT_EQ(read_file(copy), "{\n  \"permissions\": {\n    \"allow\": []\n  }\n}\n");
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // The mask 07777 drops the file-type bits that st_mode also carries, leaving the permissions to
  // compare with the 0640 set above. A rewrite through a new file would lose them unless it copies
  // them over.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "its permission bits kept";
  EXPECT_EQ(read_file(template_file), broken) << "the template was written";
  // The attended home was not given a place in this round's space, so there is no copy to
  // translate the path to and the call fails instead of falling back to the named file.
  EXPECT_FALSE(
      repair_session_settings_file(session, engines / "attended/settings.json", dir.path() / "vault"));
  EXPECT_EQ(read_file(engines / "attended/settings.json"), broken);
  // What the round left there instead is refused, and neither it nor the template is written: a
  // link to the template, a FIFO (never waited on), a NUL, a cut-off file, a huge one.
  const auto plant = [&](const std::function<void()>& make) {
    // Removes a link itself and not what it points to. Without this step the next case would write
    // through the first one's link into the template, or block on opening the FIFO left by the
    // second.
    fs::remove(copy);
    make();
  };
  const struct {
    const char* what;
    std::function<void()> make;
  } planted[] = {
      {"a link", [&] { fs::create_symlink(template_file, copy); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0); }},
      {"a NUL", [&] { std::ofstream(copy) << std::string(R"({"permissions": {"deny": null}})") + '\0'; }},
      {"a cut-off file", [&] { std::ofstream(copy) << R"({"permissions": {"deny": nu)"; }},
      {"a huge file",
       [&] {
         // 5 << 20 is 5,242,880 bytes of padding. The JSON around it is valid and has a null to
         // remove, so the size is the reason for the refusal.
         std::ofstream(copy) << R"({"permissions": {"deny": null}, "pad": ")" << std::string(5u << 20, 'x')
                             << "\"}";
       }},
  };
  for (const auto& p : planted) {
    plant(p.make);
    // symlink_status does not follow a link, so a link that the repair replaced with a plain file
    // would show up as a changed type.
    const auto before = fs::symlink_status(copy).type();
    EXPECT_FALSE(repair_session_settings_file(session, template_file, dir.path() / "vault")) << p.what;
    EXPECT_EQ(read_file(template_file), broken) << p.what;
    EXPECT_EQ(fs::symlink_status(copy).type(), before) << p.what;
  }
  // With the layer gone the same session name has no space any more, and the same call now writes
  // the named file, which was refused as a target while the space existed.
  services::round_take::remove_round_layer(*layers, session);
  // A session with no space of its own (the person's) has the file it names repaired.
  EXPECT_TRUE(repair_session_settings_file(session, template_file, dir.path() / "vault"));
  EXPECT_NE(read_file(template_file), broken);
}

TEST_F(SweeperTest, IdleRoundsAreNudgedThreeTimesAnHourThenStopped) {
  const std::string session = round_name("weekly");
  start_fake(session);
  const std::int64_t t0 = timefmt::now().seconds;
  // A nudge shows in the pane; the pass after it sees that change, so the wait starts there.
  const auto nudge_at = [&](std::int64_t at) {
    sweep_sessions(at);
    sweep_sessions(at + 1);
  };
  log::LogCapture capture;
  sweep_sessions(t0);
  sweep_sessions(t0 + 599);
  EXPECT_FALSE(capture.contains("has not moved"));
  // The first look at t0 starts the wait: 599 s is left alone and 600 s is nudged.
  nudge_at(t0 + 600);
  EXPECT_TRUE(capture.contains("sweeper: " + session +
                               " has not moved for 10 min (idle at its prompt) — interrupting "
                               "and nudging"));
  ASSERT_EQ(submitted(), std::vector<std::string>{std::string(kStallNudge)});
  // A key record would mean something other than text was sent. At the prompt there is no turn to
  // interrupt, so the message goes in without an Escape first.
  for (const json& r : records()) EXPECT_FALSE(r.contains("key")) << "no Escape at the prompt: " << r.dump();

  nudge_at(t0 + 1201);
  nudge_at(t0 + 1802);
  EXPECT_EQ(submitted().size(), 3u);
  // The third nudge was noticed at t0 + 1803, so 600 s more gives 2403. The first nudge is then
  // 1803 s old, all three lie within the last 60 minutes, and the round is ended instead of nudged
  // a fourth time.
  sweep_sessions(t0 + 2403);
  EXPECT_TRUE(
      capture.contains("sweeper: " + session + " still stalled after 3 nudges in 60 min — stopping it"));
  EXPECT_FALSE(alive(session));
  EXPECT_TRUE(completed(session, "stalled"));
  // The round is held as well as ended, so that its work is tried again later and not lost with
  // the session.
  EXPECT_TRUE(held("weekly", "stalled"));
}

TEST_F(SweeperTest, AFrozenTurnIsInterruptedBeforeTheNudge) {
  const std::string session = round_name("daily");
  // The spinner is read near the bottom of the 40-row pane, where the agent draws it.
  const std::string spinner =
      std::string(30, '\n') + "⏺ Reading the notes\n\n✻ Thinking… (12s · esc to interrupt)";
  start_fake(session, {{"screens", {{{"name", "busy"}, {"text", spinner}}}}}, "Thinking");
  const std::int64_t t0 = timefmt::now().seconds;
  log::LogCapture capture;
  sweep_sessions(t0);
  sweep_sessions(t0 + 600);
  EXPECT_TRUE(capture.contains("has not moved for 10 min (frozen mid-turn)"));
  // Escape has to come before the text: the turn is still open, and it must be broken off for the
  // nudge to be taken up as a new message.
  EXPECT_EQ(screen_keys("busy"), "\x1b");
  // The stand-in records what was typed on its own time; the sweeper does not wait for it.
  ASSERT_TRUE(wait_until([&] { return !submitted().empty(); }));
  EXPECT_EQ(submitted(), std::vector<std::string>{std::string(kStallNudge)});
}

// These two screens wait 60 s, not the 600 s of an idle prompt or a frozen turn. They differ in
// the answer: the question gets Escape and a nudge, the notice a bare Enter.
TEST_F(SweeperTest, TheAgentsOwnDialogWaitsAMinuteAndANoticeOnlyGetsEnter) {
  const std::string dialog = round_name("weekly");
  const std::string notice = round_name("monthly");
  start_fake(
      dialog,
      {{"screens",
        {{{"name", "rating"},
          {"text",
           "● How is Claude doing this session? (optional)\n  1: Bad  2: Fine  3: Good  0: Dismiss"}}}}},
      "How is Claude doing");
  start_fake(
      notice,
      {{"screens",
        {{{"name", "billing"},
          {"text", "Auto mode is billed separately: auto-mode-classifier-billing\n\nEnter to continue"}}}}},
      "Enter to continue");
  const std::int64_t t0 = timefmt::now().seconds;
  log::LogCapture capture;
  sweep_sessions(t0);
  sweep_sessions(t0 + 59);
  EXPECT_FALSE(screen_keys("rating"));
  EXPECT_FALSE(screen_keys("billing"));
  sweep_sessions(t0 + 60);
  EXPECT_TRUE(capture.contains("sweeper: " + dialog +
                               " has not moved for 60 s (held in the harness's own dialog) — "
                               "interrupting and nudging"));
  EXPECT_EQ(screen_keys("rating"), "\x1b");
  // The time of the nudge is kept because it counts towards the three in an hour that end a round.
  // The notice's list stays empty below, so pressing Enter brings its round no closer to being
  // stopped.
  EXPECT_EQ(pane_record(dialog)->nudges, std::vector<std::int64_t>{t0 + 60});
  EXPECT_TRUE(
      capture.contains("sweeper: " + notice + " held 60 s by the harness's own notice — pressing Enter"));
  EXPECT_EQ(screen_keys("billing"), "\r");
  EXPECT_TRUE(pane_record(notice)->nudges.empty()) << "Enter on a notice is no nudge";
  // One message from two sessions: the nudge went to the round with the question, and the one with
  // the notice received no text.
  ASSERT_TRUE(wait_until([&] { return submitted().size() == 1; }));
  EXPECT_EQ(submitted()[0], kStallNudge);
}

// Both rounds got a note at t0 and neither reacts, so the menu on the second one's pane is what
// makes the difference: it is waiting for a person's choice and not stuck.
TEST_F(SweeperTest, APersonsNoteLeftUnansweredEndsTheRoundUnlessAMenuWaits) {
  const std::string quiet = round_name("weekly");
  const std::string asking = round_name("monthly");
  start_fake(quiet);
  start_fake(
      asking,
      {{"screens", {{{"name", "menu"}, {"text", "Which bank?\n❯ 1. The blue one\n  2. The red one"}}}}},
      "The red one");
  const std::int64_t t0 = timefmt::now().seconds;
  record_note_delivery(quiet, t0);
  record_note_delivery(asking, t0);
  log::LogCapture capture;
  sweep_sessions(t0);  // the note showing up is the first change, not a reaction
  ASSERT_TRUE(pane_record(quiet));
  EXPECT_TRUE(pane_record(quiet)->note.pending);
  EXPECT_EQ(pane_record(quiet)->note.moves, 1u);
  // The limit is 180 s from the delivery: 179 s is spared, 180 s ends the round, long before the
  // ten minutes of the idle rule.
  sweep_sessions(t0 + 179);
  EXPECT_TRUE(alive(quiet));
  sweep_sessions(t0 + 180);
  EXPECT_TRUE(capture.contains("sweeper: " + quiet +
                               " has not reacted to the person's note for 3 min — ending it to "
                               "start again on what was asked"));
  EXPECT_FALSE(alive(quiet));
  EXPECT_TRUE(completed(quiet, "no_answer"));
  EXPECT_TRUE(held("weekly", "no_answer"));
  // The menu spares it, and the note is judged once.
  EXPECT_TRUE(alive(asking));
  ASSERT_TRUE(pane_record(asking));
  // The note is settled although the round was spared, so later passes do not judge it again once
  // the menu is gone.
  EXPECT_FALSE(pane_record(asking)->note.pending);
}

TEST_F(SweeperTest, OldRoundsAreSparedOnAnOpenCardForADayThenReaped) {
  const fs::path questions = vault_ / "Registry" / "household" / "questions";
  fs::create_directories(questions);
  // The card ties itself to the round through asked_by, which names the cadence and not a session.
  // A later session of the weekly round would be covered by it as well.
  std::ofstream(questions / "which-bank.md")
      << "---\nstatus: open\nasked_by: dreamer:weekly\n---\nWhich bank?\n";
  const std::string session = round_name("weekly");
  start_fake(session);
  // Ages are counted from tmux's own creation time here, so 3 h and 25 h are exact: past the two
  // hours at which an old round is normally reaped, and past the 24 h that no open card extends.
  const std::int64_t born = created(session);
  testing::LogLines lines("tavrin::integrations::agents", log::Level::debug);
  sweep_sessions(born + 3 * 3600);
  EXPECT_TRUE(lines.has("sweeper: " + session + " past max-age but waiting on an open card — sparing"));
  EXPECT_TRUE(alive(session));
  sweep_sessions(born + 25 * 3600);
  EXPECT_TRUE(lines.has(
      "sweeper: " + session +
      " is 25h old — past the 24h ceiling, reaped although waiting on a card (an answer to its card "
      "revives the cadence)"));
  EXPECT_FALSE(alive(session));
  EXPECT_TRUE(completed(session, "max-age-backstop"));
}

// The first pass has to see the sessions alive, since a session counts as vanished when an earlier
// listing had it and the present one does not. Killing them before that pass would leave nothing
// to record.
TEST_F(SweeperTest, AVanishedPeriodRoundIsRecordedOnceAndStaleFilesGo) {
  const std::string period = "qbl-dreamer-monthly-2026-03-" + tag_ + "-7";
  const std::string other = "tv-dreamer-monthly-2026-04-" + tag_ + "-7";
  const std::string live = round_name("weekly");
  start_fake(period);
  start_fake(other);
  start_fake(live);
  const std::int64_t now = timefmt::now().seconds;
  sweep_sessions(now);
  ASSERT_TRUE(server_.tmux({"kill-session", "-t", exact_tmux_target(period)}));
  ASSERT_TRUE(server_.tmux({"kill-session", "-t", exact_tmux_target(other)}));

  // Launch scripts: a gone session's from 11 minutes ago, a live one's as old, a gone one's of 5.
  const fs::path dir = *session_files_dir();
  // The clearing goes by the file's modification time, so a file is made old by setting that time
  // back. 11 minutes and 5 minutes lie on either side of the limit.
  const auto aged = [&](const std::string& name, std::chrono::minutes age) {
    std::ofstream(dir / name) << "exec true\n";
    fs::last_write_time(dir / name, fs::file_time_type::clock::now() - age);
    return dir / name;
  };
  const fs::path gone = aged("qbl-dreamer-daily-" + tag_ + "-1.launch.sh", std::chrono::minutes(11));
  const fs::path kept = aged(live + ".launch.sh", std::chrono::minutes(11));
  const fs::path recent = aged("qbl-dreamer-daily-" + tag_ + "-2.launch.sh", std::chrono::minutes(5));
  // A gone session's own folder, with its sentinel, as old.
  const fs::path own = *session_own_dir("qbl-dreamer-daily-" + tag_ + "-3");
  std::ofstream(own / "done") << "";
  // Set after the sentinel is written, because creating a file in a folder renews the folder's
  // modification time and would make it look fresh.
  fs::last_write_time(own, fs::file_time_type::clock::now() - std::chrono::minutes(11));
  // A gone round's repository, as old, with a link out of it and a folder closed to its owner
  // (as a round's overlay leaves one): it goes whole, and what the link points to stays.
  const fs::path repository = dir / ("qbl-dreamer-daily-" + tag_ + "-5.git");
  fs::create_directories(repository / "objects" / "closed");
  std::ofstream(repository / "objects" / "closed" / "pack") << "x";
  std::ofstream(dir.parent_path() / "outside") << "the person's";
  fs::create_symlink(dir.parent_path() / "outside", repository / "objects" / "alternates");
  // Points at the folder above the session files. A removal that followed links would delete that
  // folder's content, this test's other files included.
  fs::create_directory_symlink(dir.parent_path(), repository / "above");
  // With no permissions the folder cannot be listed or emptied by an ordinary user, so the
  // clearing has to open it up first. It is closed after the pack file is inside, since nothing
  // could be added later.
  fs::permissions(repository / "objects" / "closed", fs::perms::none);
  fs::last_write_time(repository, fs::file_time_type::clock::now() - std::chrono::minutes(11));
  // Another vault's round, as old: its service's to clear, whatever runs on this server.
  const fs::path others_script = aged("qbl-dreamer-daily-v00000000-4.launch.sh", std::chrono::minutes(11));
  const fs::path others_own = *session_own_dir("qbl-dreamer-daily-v00000000-4");
  fs::last_write_time(others_own, fs::file_time_type::clock::now() - std::chrono::minutes(11));

  testing::LogLines lines("tavrin::integrations::agents", log::Level::debug);
  sweep_sessions(now + 10);
  // A second pass after the loss, to show that the ending is recorded once and not again each time
  // the session is missing.
  sweep_sessions(now + 20);
  int recorded = 0;
  for (const std::string& l : lines.lines()) {
    // The comparison yields 1 or 0, so this counts the matching lines. The "tv-" round vanished in
    // the same way but is expected to leave no such line.
    recorded += l.starts_with("session " + period + " ended");
    EXPECT_FALSE(l.starts_with("session " + other)) << l;
  }
  EXPECT_EQ(recorded, 1);
  // This vault has no run file for 2026-03, so there is nothing to mark as interrupted and the
  // pass just says so.
  EXPECT_TRUE(
      lines.has("session " + period + " ended; 2026-03 is not a run that still claims to be running"));
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(fs::exists(own));
  EXPECT_FALSE(fs::exists(fs::symlink_status(repository)));
  EXPECT_EQ(read_file(dir.parent_path() / "outside"), "the person's");
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(others_script));
  EXPECT_TRUE(fs::exists(others_own));
}

// A stopped server (a hung tmux, a busy machine) lists nothing within the limit: the pass knows
// nothing, so a round that runs is not taken for one that vanished and its files stay; the next
// pass that is answered sees it running.
TEST_F(SweeperTest, AListingTmuxDoesNotFinishLeavesEverySessionAsItWas) {
  const std::string period = "qbl-dreamer-monthly-2026-03-" + tag_ + "-7";
  start_fake(period);
  const std::int64_t now = timefmt::now().seconds;
  sweep_sessions(now);
  const fs::path script = *session_files_dir() / (period + ".launch.sh");
  std::ofstream(script) << "exec true\n";
  // 11 minutes is old enough for a gone session's script to be cleared, so the file would be
  // deleted if the unanswered listing were read as "no sessions".
  fs::last_write_time(script, fs::file_time_type::clock::now() - std::chrono::minutes(11));
  const auto server = tmux_server_pid(head());
  ASSERT_TRUE(server);

  testing::LogLines lines("tavrin::integrations::agents", log::Level::debug);
  {
    // Shortens the wait for tmux to one second so the two blocked passes end soon. The same number
    // comes back in the messages expected below.
    const testing::ScopedEnv limit("QUOBEL_TMUX_WAIT_SECONDS", "1");
    // A stopped process still exists but answers nothing, so tmux's client waits instead of
    // reporting that no server runs. It has to be continued before the next tmux call, or that
    // call would hang too.
    ASSERT_EQ(::kill(static_cast<pid_t>(*server), SIGSTOP), 0);
    sweep_sessions(now + 10);
    // The second failure in a row is logged with a shorter line, so a long outage does not repeat
    // the full message every pass.
    sweep_sessions(now + 20);
    ::kill(static_cast<pid_t>(*server), SIGCONT);
  }
  EXPECT_TRUE(
      lines.has("sweeper: which sessions run is not known (Failed to list tmux sessions: tmux did not "
                "answer within 1 s); they stay as they are until tmux answers"));
  EXPECT_TRUE(
      lines.has("sweeper: still no listing: Failed to list tmux sessions: tmux did not answer within 1 s"));
  for (const std::string& l : lines.lines()) EXPECT_FALSE(l.starts_with("session " + period + " ended")) << l;
  EXPECT_TRUE(fs::exists(script));
  sweep_sessions(now + 30);
  EXPECT_TRUE(lines.has("sweeper: tmux answers again"));
  EXPECT_TRUE(alive(period));
  EXPECT_TRUE(fs::exists(script));
  for (const std::string& l : lines.lines()) EXPECT_FALSE(l.starts_with("session " + period + " ended")) << l;
}

// Configured as set-up writes it (the data folder only), a period-close round that vanishes while
// its run still says "running" is recorded as interrupted in that vault.
TEST_F(SweeperTest, AVanishedPeriodRoundIsRecordedInTheDataFolder) {
  ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
    // The vault is given through the data folder alone and the older setting is emptied, so the
    // recording fails unless it can find the vault from this one.
    c.tavrin_path = vault_.string();
    c.vault_path.clear();
  }));
  const fs::path run = vault_ / "Notes" / "bookkeeping" / "2026-03" / "run.md";
  fs::create_directories(run.parent_path());
  // The status is what makes the difference: the interruption is written because the run still
  // claims to be running. The month in the path comes from the session's name.
  std::ofstream(run) << "---\nstatus: running\n---\n";
  const std::string period = "qbl-dreamer-monthly-2026-03-" + tag_ + "-7";
  start_fake(period);
  const std::int64_t now = timefmt::now().seconds;
  sweep_sessions(now);
  ASSERT_TRUE(server_.tmux({"kill-session", "-t", exact_tmux_target(period)}));
  sweep_sessions(now + 10);
  const std::string text = read_file(run);
  EXPECT_THAT(text, HasSubstr("interruptions:")) << text;
  EXPECT_THAT(text, HasSubstr("\"started\":")) << text;
}

// The pane does not change during the test, so the answers depend on the time alone: still moving
// up to 1199 s after the first look, and not from 1200 s, which is 20 minutes.
TEST_F(SweeperTest, PaneMovementAndTheWaitTexts) {
  const std::string session = round_name("weekly");
  start_fake(session);
  const std::int64_t t0 = timefmt::now().seconds;
  EXPECT_TRUE(pane_still_moves(head(), session, t0)) << "a first look counts as moving";
  EXPECT_TRUE(pane_still_moves(head(), session, t0 + 1199));
  EXPECT_FALSE(pane_still_moves(head(), session, t0 + 1200));
  // A session that does not exist gets no benefit from the first look: there is no pane to read,
  // so it does not count as moving.
  EXPECT_FALSE(pane_still_moves(head(), "qbl-dreamer-weekly-gone-1", t0));

  // Below 120 s the wait is given in seconds, and from there in whole minutes rounded down: 119
  // stays "119 s", 120 becomes "2 min", and 659 / 60 is 10.98, shown as "10 min".
  for (const auto& [secs, text] : std::vector<std::pair<std::int64_t, std::string>>{
           {0, "0 s"}, {119, "119 s"}, {120, "2 min"}, {659, "10 min"}})
    EXPECT_EQ(format_wait(secs), text);
}

TEST_F(SweeperTest, OpenCardsOfTheRound) {
  const fs::path questions = vault_ / "Registry" / "household" / "questions";
  fs::create_directories(questions);
  const auto card = [&](const std::string& name, const std::string& text) {
    std::ofstream(questions / name) << "---\n" << text << "\n---\nA question\n";
  };
  card("a.md", "status: open\nasked_by: dreamer:weekly");
  // The studio round is held per set of books, so the card has to match both the cadence and the
  // name after the double dash: "studio--acme" is waiting and "studio--other" is not.
  card("b.md", "status: open\nasked_by: dreamer:studio\nbooks: \"acme\"");
  // Uses the cadence's other spelling: the session below is called growth-round and still has to
  // find this card.
  card("c.md", "status: open\nasked_by: dreamer:map-scan");
  card("d.md", "status: answered\nasked_by: dreamer:monthly");
  // Both phrases stand in the middle of one line, and "open" is just the start of "openly", yet
  // the daily round counts as waiting. The card is searched as text and not read field by field.
  card("e.md", "note: status: openly asked_by: dreamer:daily");
  // Read neither through a link out of the vault, nor from a FIFO.
  std::ofstream(root_ / "outside.md") << "status: open\nasked_by: dreamer:yearly\n";
  // The link and the FIFO concern the yearly round and no other card does, so its "false" below
  // shows that neither was taken as a card.
  fs::create_symlink(root_ / "outside.md", questions / "link.md");
  ASSERT_EQ(::mkfifo((questions / "fifo.md").c_str(), 0600), 0);

  struct Case {
    std::string session;
    bool open;
  } cases[] = {
      {"qbl-dreamer-weekly-" + tag_ + "-1", true},       {"qbl-dreamer-monthly-" + tag_ + "-1", false},
      {"qbl-dreamer-studio--acme-" + tag_ + "-1", true}, {"qbl-dreamer-studio--other-" + tag_ + "-1", false},
      {"qbl-dreamer-growth-round-" + tag_ + "-1", true}, {"qbl-dreamer-daily-" + tag_ + "-1", true},
      {"qbl-dreamer-yearly-" + tag_ + "-1", false},      {"qbl-yours-" + tag_ + "-1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(open_card_waiting(c.session), c.open) << c.session;
  // The same vault configured as set-up writes it (the data folder, no older vault_path).
  ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
    c.tavrin_path = vault_.string();
    c.vault_path.clear();
  }));
  for (const auto& c : cases) EXPECT_EQ(open_card_waiting(c.session), c.open) << "data folder: " << c.session;
  EXPECT_EQ(cadence_of_session("qbl-dreamer-map_scan-" + tag_ + "-1"), "growth-round");
  EXPECT_EQ(cadence_of_session("work"), std::nullopt);

  // With no questions folder at all the answer is "not waiting", not an error, so an old round in
  // such a vault can still be reaped.
  fs::remove_all(vault_ / "Registry");
  EXPECT_FALSE(open_card_waiting("qbl-dreamer-weekly-" + tag_ + "-1"));
}

TEST_F(SweeperTest, TheRecordsReadBackSorted) {
  testing::ScopedEnv tz("TZ", "UTC");
  // Signed-out sessions that are no rounds are left running, and listed by name.
  const std::string b = "qbl-troubleshoot-" + tag_ + "-2", a = "qbl-troubleshoot-" + tag_ + "-1";
  // Started in reverse order, so a list that came back in the order of starting would fail the
  // comparison by name below.
  start_fake(b, kLoginScreen, "Select login method");
  start_fake(a, kLoginScreen, "Select login method");
  const std::string parked = round_name("weekly");
  start_fake(parked, {{"screens", {{{"name", "limit"}, {"text", "⎿  You've hit your limit · resets 2pm"}}}}},
             "resets 2pm");
  const std::int64_t now = timefmt::now().seconds;
  log::LogCapture capture;
  sweep_sessions(now);
  sweep_sessions(now + 10);
  for (const std::string& session : {a, b}) {
    // Two passes saw both sessions signed out, but the warning is logged when the state is first
    // found and not repeated while it lasts.
    int warned = 0;
    for (const std::string& line : capture.lines())
      warned += line.ends_with("session " + session + " is signed out: Select login method:");
    EXPECT_EQ(warned, 1) << session;
  }
  // The table keeps the rounds earlier tests ended too; this test's two come back by name.
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& entry : signed_out_sessions())
    if (entry.first == a || entry.first == b) listed.push_back(entry);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{a, "Select login method:"},
                                                                      {b, "Select login method:"}}));
  EXPECT_TRUE(alive(a) && alive(b));
  ASSERT_EQ(usage_limited_sessions().size(), 1u);
  EXPECT_EQ(usage_limited_sessions()[0].session, parked);
  EXPECT_THAT(usage_limited_sessions()[0].message, HasSubstr("hit your limit"));
  // The pass at now + 10 found the same text on the pane, so the time of the last movement stays
  // at the first look and the idle wait keeps running from there.
  EXPECT_EQ(session_moved_at(parked), now) << "unchanged since the first look";
  EXPECT_EQ(session_moved_at(a), std::nullopt) << "only rounds are watched";
}

}  // namespace
}  // namespace tavrin::integrations::agents
