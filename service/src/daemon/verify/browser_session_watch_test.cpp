/*
 * Runs the session watch against a recording multiplexer and a stepped clock, then tests the
 * report parser, the choice of the screen line and the reaping of old sessions, and finally the
 * service's multiplexer on tmux. A rig bundles what one watch needs; its multiplexer calls a hook
 * with the number of the look, through which a test writes the file or changes the registry at a
 * chosen moment. The progress state is shared by the process, so each rig sets it to running, and
 * a later false then comes from the watch.
 */
#include "daemon/verify/browser_session_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>

#include "daemon/verify/browser_progress.h"
#include "daemon/verify/recording_multiplexer.h"
#include "daemon/verify/stepped_check_clock.h"
#include "integrations/agents/session_names.h"
#include "services/config_service.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/tmux_server.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::verify {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using WK = WatchEnding::Kind;

// The callbacks capture `this`, so a rig has to stay where it was built. Tests may change
// `engine`, `signed_out` or the poll step after construction, and the watch works with the new
// values.
struct WatchRig {
  WatchRig() {
    inputs.multiplexer = mux;
    inputs.clock = &clock;
    inputs.signed_out_sessions = [this] { return signed_out; };
    inputs.configured_engine = [this] { return engine; };
    set_browser_verify_stage("verify_stage_driving", "It's driving the browser now — you can watch it.",
                             std::string(kSession), true);
  }

  // Runs the coroutine to its end on a context of its own: run() returns once it is done, and
  // get() rethrows what it threw. `wait` is added to the rig's clock, so the deadline follows
  // stepped time and not the wall clock.
  WatchEnding watch(BrowserVerifySessionGuard& holder, std::chrono::seconds wait = 420s) {
    asio::io_context io;
    auto ended = asio::co_spawn(io, watch_browser_check_session(holder, result, clock.now() + wait, inputs),
                                asio::use_future);
    io.run();
    return ended.get();
  }
  // Truncates first, so a second call replaces the report instead of adding to it.
  void write_result(std::string_view text) {
    std::ofstream(result, std::ios::binary | std::ios::trunc) << text;
  }

  static constexpr std::string_view kSession = "qbl-browser-verify-v0123abcd-1700000000";
  testing::TempDir dir{"browser-watch"};
  // Only a path at first; the file exists once a test puts something there.
  fs::path result = dir.path() / "browser-verify-1-2-abc.json";
  std::shared_ptr<RecordingMultiplexer> mux = std::make_shared<RecordingMultiplexer>();
  SteppedCheckClock clock;
  models::AgentHarnessKind engine = models::AgentHarnessKind::claude;
  std::vector<std::pair<std::string, std::string>> signed_out;
  SessionWatchInputs inputs;
};

TEST(BrowserSessionWatch, HalfWrittenReportIsTakenOnceComplete) {
  WatchRig rig;
  // The hook runs before the same look reads the file. The cut-off text of look 1 is no JSON and
  // is kept for comparison; look 2 finds a different, complete text and takes it.
  rig.mux->on_look = [&](int look) {
    if (look == 1) rig.write_result(R"({"ok": true, "message": "Fix)");
    if (look == 2) rig.write_result(R"({"ok": true, "message": "Fixed it", "cli_version": "0.7.3"})");
  };
  {
    // The enclosing block destroys the holder before the kill list is compared below.
    BrowserVerifySessionGuard holder(rig.mux, std::string(WatchRig::kSession));
    const WatchEnding ending = rig.watch(holder);
    ASSERT_EQ(ending.kind, WK::report);
    EXPECT_EQ((*ending.report)["cli_version"], "0.7.3");
    EXPECT_EQ(rig.mux->looks, 2);
    // First look two seconds in, the second two seconds later.
    EXPECT_EQ(rig.clock.elapsed(), 4s);
  }
  EXPECT_FALSE(fs::exists(rig.result));
  // The first look put its line up; the second saw it there.
  EXPECT_EQ(rig.mux->last_lines_seen[1], "Reading the browser-automation skill file, step 1");
  // Ending the progress clears `running` and the last line but keeps the session name.
  const auto progress = browser_verify_progress();
  EXPECT_FALSE(progress.running);
  EXPECT_FALSE(progress.last_line);
  EXPECT_EQ(progress.session, WatchRig::kSession);
  // The check is over: its holder ended the session.
  EXPECT_EQ(rig.mux->killed, std::vector<std::string>{std::string(WatchRig::kSession)});
}

TEST(BrowserSessionWatch, ProseThatStopsChangingIsAFailedReport) {
  WatchRig rig;
  // Look 1 stores the first text, look 2 finds it changed and stores the longer one, and look 3
  // finds that unchanged and takes it, hence three looks.
  rig.mux->on_look = [&](int look) {
    if (look == 1) rig.write_result("I could not install the tool");
    if (look == 2) rig.write_result("I could not install the tool: npm has no network");
  };
  BrowserVerifySessionGuard holder(rig.mux, std::string(WatchRig::kSession));
  const WatchEnding ending = rig.watch(holder);
  ASSERT_EQ(ending.kind, WK::report);
  EXPECT_EQ(*ending.report,
            (nlohmann::json{{"ok", false}, {"detail", "I could not install the tool: npm has no network"}}));
  EXPECT_EQ(rig.mux->looks, 3);
}

struct IdleCase {
  const char* name;
  models::AgentHarnessKind engine;
  // Gives the screen for a look, counted from 1, so a case can change it at a chosen second.
  std::function<std::string(int)> screen;
  int ending_look;  // with one-second looks, the look (= second) at which the watch ends
  bool mentions_sign_in;
};

TEST(BrowserSessionWatch, ScreenUnchangedForTheIdleStepEndsTheWatch) {
  const std::string busy = "⏺ Running browser-automation doctor on the automation port";
  const IdleCase cases[] = {
      // The first look (1 s) starts the count: 89 s later it goes on, at 90 s it ends.
      {"idle", models::AgentHarnessKind::claude, [&](int) { return busy; }, 91, false},
      // A change restarts the count.
      {"changed once", models::AgentHarnessKind::claude,
       [&](int look) { return look < 31 ? busy : busy + " (second try)"; }, 121, false},
      {"asks for /login", models::AgentHarnessKind::claude,
       [](int) { return std::string("Invalid API key · Please run /login"); }, 91, true},
      {"codex sign-in words", models::AgentHarnessKind::codex,
       [](int) { return std::string("stream error: refresh_token_invalidated; retrying"); }, 91, true},
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(c.name);
    WatchRig rig;
    // With one look a second, the number of the look is also the elapsed second. In the "changed
    // once" case look 31 is the first with new text, so the end comes at 31 + 90 = 121.
    rig.inputs.steps.poll = 1s;
    // The Codex screen holds none of the general sign-in words, so it is recognised only through
    // the engine's own wording.
    rig.engine = c.engine;
    rig.mux->screen = [&](int look) -> Result<std::string> { return c.screen(look); };
    BrowserVerifySessionGuard holder(rig.mux, std::string(WatchRig::kSession));
    // Well past the latest expected ending at 121 s, so the deadline cannot be what ends the
    // watch.
    const WatchEnding ending = rig.watch(holder, 600s);
    ASSERT_EQ(ending.kind, WK::idle);
    EXPECT_EQ(ending.mentions_sign_in, c.mentions_sign_in);
    EXPECT_EQ(rig.mux->looks, c.ending_look);
    EXPECT_EQ(ending.pane, c.screen(c.ending_look));
    EXPECT_FALSE(browser_verify_progress().running);
  }
}

TEST(BrowserSessionWatch, RegistrySignOutEndsTheWatchAndDropsTheFile) {
  WatchRig rig;
  rig.mux->on_look = [&](int look) {
    // Another session stands first in the registry, so the entry has to be found by name and not
    // by position. The half-written file shows that a sign-out removes the report without waiting
    // for it to be complete.
    if (look == 2) {
      rig.signed_out = {{"qbl-dreamer-weekly-v0123abcd-1", "x"},
                        {std::string(WatchRig::kSession), "OAuth token has expired"}};
      rig.write_result(R"({"ok": tr)");
    }
  };
  BrowserVerifySessionGuard holder(rig.mux, std::string(WatchRig::kSession));
  const WatchEnding ending = rig.watch(holder);
  ASSERT_EQ(ending.kind, WK::signed_out);
  EXPECT_EQ(ending.reason, "OAuth token has expired");
  // The screen is handed over as captured, marker included, unlike the stripped progress line.
  EXPECT_EQ(ending.pane, "⏺ Reading the browser-automation skill file, step 2");
  EXPECT_FALSE(fs::exists(rig.result));
}

// A session that keeps moving without a report, or whose screen cannot even be read, runs into
// the deadline; it is then left running for the person to attach to.
TEST(BrowserSessionWatch, DeadlineLeavesTheSessionRunning) {
  for (const bool captures_fail : {false, true}) {
    SCOPED_TRACE(captures_fail ? "captures fail" : "screen moves");
    WatchRig rig;
    // Each failed capture counts as a change, so 240 s can pass without the 90 s idle step ending
    // the watch.
    if (captures_fail)
      rig.mux->screen = [](int) -> Result<std::string> { return fail("Failed to capture tmux pane"); };
    {
      BrowserVerifySessionGuard holder(rig.mux, std::string(WatchRig::kSession));
      const WatchEnding ending = rig.watch(holder, 240s);
      EXPECT_EQ(ending.kind, WK::timed_out);
      EXPECT_FALSE(holder.session());
      // The deadline is noticed only at a look, and looks are two seconds apart, hence the small
      // window above 240 s.
      EXPECT_GE(rig.clock.elapsed(), 240s);
      EXPECT_LT(rig.clock.elapsed(), 243s);
    }
    // Compared after the holder is gone: it had given up the name, so its destructor had nothing
    // to kill.
    EXPECT_TRUE(rig.mux->killed.empty());
    EXPECT_FALSE(browser_verify_progress().running);
  }
}

// What stands at the report's name but is no report of the session's own is never taken: a
// link (to a verdict planted elsewhere), a FIFO (which must not hang the watch), a huge file.
TEST(BrowserSessionWatch, OnlyAPlainReportFileIsRead) {
  const std::pair<const char*, std::function<void(WatchRig&)>> cases[] = {
      {"link",
       [](WatchRig& rig) {
         // The target is a valid report in the same folder, so only the refusal to follow the link
         // keeps it from being taken.
         const fs::path planted = rig.dir.path() / "planted.json";
         std::ofstream(planted) << R"({"ok": true})";
         fs::create_symlink(planted, rig.result);
       }},
      {"fifo", [](WatchRig& rig) { ASSERT_EQ(::mkfifo(rig.result.c_str(), 0600), 0); }},
      {"huge",
       [](WatchRig& rig) {
         // 2 << 20 is 2 MiB of text, twice the 1 MiB limit, inside JSON that would parse if it
         // were read.
         std::ofstream(rig.result) << R"({"ok": true, "detail": ")" << std::string(2 << 20, 'x') << R"("})";
       }},
  };
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    WatchRig rig;
    plant(rig);
    BrowserVerifySessionGuard holder(rig.mux, std::string(WatchRig::kSession));
    // Something stands at the path but gives no text, so the watch keeps looking until the
    // deadline. Reaching it also shows that opening the FIFO did not block.
    EXPECT_EQ(rig.watch(holder, 20s).kind, WK::timed_out);
  }
}

struct ResultFileCase {
  const char* name;
  std::string text;
  // What the read before gave; none stands for a first read.
  std::optional<std::string> previous;
  ResultFileReading::Kind kind;
  // None where only the kind is compared.
  std::optional<nlohmann::json> value;
};

TEST(ParseSessionResultFile, ReadsWhatAgentsWrite) {
  using RK = ResultFileReading::Kind;
  // 100 characters more than the 2000 kept as the detail, so the cut shows.
  const std::string prose(2100, 'x');
  // Being equal to `previous` turns text that is no JSON into stable_non_json, with blank text as
  // the exception. The last case shows that doubling a backslash does not make prose parse, and
  // that the detail carries the text as it was written.
  const ResultFileCase cases[] = {
      {"plain", R"({"ok":true})", std::nullopt, RK::value, nlohmann::json{{"ok", true}}},
      {"byte-order mark", "\xEF\xBB\xBF{\"ok\":false}", std::nullopt, RK::value,
       nlohmann::json{{"ok", false}}},
      // A Windows path's "\U" is no escape: kept as a backslash, while "\n" stays a line break.
      {"stray backslash", R"({"ok":false,"detail":"C:\Users\ana\n2 files"})", std::nullopt, RK::value,
       nlohmann::json{{"ok", false}, {"detail", "C:\\Users\\ana\n2 files"}}},
      {"escaped backslash before a letter", R"({"detail":"a\\Users"})", std::nullopt, RK::value,
       nlohmann::json{{"detail", "a\\Users"}}},
      {"half written", R"({"ok": true, "mes)", std::nullopt, RK::not_yet, std::nullopt},
      {"half written, unchanged", R"({"ok": true, "mes)", R"({"ok": true, "mes)", RK::stable_non_json,
       nlohmann::json{{"ok", false}, {"detail", R"({"ok": true, "mes)"}}},
      {"prose, first read", "It works now.", std::nullopt, RK::not_yet, std::nullopt},
      {"prose, changed", "It works now.", "It works", RK::not_yet, std::nullopt},
      {"prose, long and unchanged", prose, prose, RK::stable_non_json,
       nlohmann::json{{"ok", false}, {"detail", std::string(2000, 'x')}}},
      {"blank, unchanged", " \n", " \n", RK::not_yet, std::nullopt},
      {"trailing backslash", "done\\", "done\\", RK::stable_non_json,
       nlohmann::json{{"ok", false}, {"detail", "done\\"}}},
  };
  for (const ResultFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse_session_result_file(c.text, c.previous);
    EXPECT_EQ(got.kind, c.kind);
    if (c.value) {
      ASSERT_TRUE(got.value);
      EXPECT_EQ(*got.value, *c.value);
    }
  }
}

TEST(PaneLastLine, SkipsTheAgentsChrome) {
  struct Case {
    const char* name;
    std::string screen;
    std::optional<std::string> line;
  };
  const std::string long_line(150, 'a');
  // In the second case the lines fall away from the bottom up (tip, status, mode, prompt, frame)
  // until the report line is left. In the cut case é takes two bytes but counts as one character,
  // so 139 letters fit behind it.
  const Case cases[] = {
      {"shortcuts hint under a sentence",
       "⏺ Installing the tested browser-automation version\n\n  ? for shortcuts\n\n",
       "Installing the tested browser-automation version"},
      {"prompt, frame, status and tip",
       "  ⎿  Wrote the report to the result file\n"
       "────────────────────────────\n"
       "❯ type your message here please\n"
       "⏵⏵ auto mode on (shift+tab to cycle)\n"
       "✻ Still working… (12s · esc to interrupt)\n"
       "  ※ Tip: press Ctrl-O to see the whole transcript\n",
       "Wrote the report to the result file"},
      {"short lines", "Browser automation check\nok done\n·  yes\n", "Browser automation check"},
      {"cut to 140 characters", "é" + long_line + "\n", "é" + long_line.substr(0, 139)},
      {"nothing left", "❯ \n? for shortcuts\n", std::nullopt},
      {"crlf lines", "The page text mentions the title\r\n", "The page text mentions the title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pane_last_line(c.screen), c.line);
  }
}

TEST(BrowserVerifyReaping, EndsCheckSessionsOnly) {
  RecordingMultiplexer mux;
  mux.names = {"qbl-browser-verify-v0123abcd-1", "tv-browser-verify-v9999aaaa-2", "browser-verify-x",
               "qbl-dreamer-weekly-v0123abcd-3", "qbl-troubleshoot-v0123abcd-4",  "work"};
  // The exclusion applies to this list only. The reaping below passes none, so browser-verify-x is
  // ended as well.
  EXPECT_EQ(browser_verify_session_names(mux.names, "browser-verify-x"),
            (std::vector<std::string>{"qbl-browser-verify-v0123abcd-1", "tv-browser-verify-v9999aaaa-2"}));
  reap_browser_verify_sessions(mux, "abandoned");
  EXPECT_EQ(mux.killed, (std::vector<std::string>{"qbl-browser-verify-v0123abcd-1",
                                                  "tv-browser-verify-v9999aaaa-2", "browser-verify-x"}));

  RecordingMultiplexer unlisted;
  // Without a list of names the reaping returns before it kills anything.
  unlisted.list_fails = true;
  reap_browser_verify_sessions(unlisted, "abandoned");
  EXPECT_TRUE(unlisted.killed.empty());
}

TEST(BrowserVerifyReaping, ShutdownEndsThisVaultsCheckSessions) {
  const testing::TempDir dir("browser-reap");
  // Has to be in place before the save below, so that the test's configuration lands in the
  // temporary folder.
  const testing::ScopedEnv config_dir("TV_CONFIG_DIR", (dir.path() / "config").string());
  const fs::path vault = dir.path() / "vault";
  models::AppConfig config = models::app_config_default();
  config.tavrin_path = vault.string();
  ASSERT_TRUE(services::config_save_and_cache(config));
  // Made from the path by the same function the shutdown uses, so the names below match without a
  // fixed tag.
  const std::string tag = integrations::agents::vault_path_fnv_tag(vault);
  RecordingMultiplexer mux;
  // The third name is a check with another tag, and the fourth carries this tag but is of another
  // kind, so both are left alone.
  mux.names = {"qbl-browser-verify-" + tag + "-1", "tv-browser-verify-" + tag + "-2",
               "qbl-browser-verify-v00000000-3", "qbl-dreamer-weekly-" + tag + "-4"};
  reap_browser_verify_sessions_on_shutdown(mux);
  EXPECT_EQ(mux.killed, (std::vector<std::string>{"qbl-browser-verify-" + tag + "-1",
                                                  "tv-browser-verify-" + tag + "-2"}));
}

// The service's own multiplexer on a private tmux server.
TEST(AgentMultiplexerTmux, ListsReadsAndEndsSessions) {
  testing::TmuxServer server;
  // Set before the multiplexer is created, so the test keeps to its own server and its sessions.
  const testing::ScopedEnv socket("QUOBEL_TMUX_SOCKET", server.socket());
  auto mux = agent_multiplexer();
  auto none = mux->list_session_names();
  // With no session started yet, listing succeeds with an empty list and is not an error.
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_TRUE(none->empty());
  reap_browser_verify_sessions(*mux, "abandoned");

  server.start_agent("qbl-browser-verify-v0123abcd-5");
  // A session of another name on the same server, which the reaping at the end has to leave
  // running.
  server.start_shell("mine");
  auto names = mux->list_session_names();
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 2u);
  auto screen = mux->capture_pane("qbl-browser-verify-v0123abcd-5");
  ASSERT_TRUE(screen) << screen.error().to_string();
  EXPECT_THAT(*screen, HasSubstr("fake agent ready"));
  // An unknown session gives an error, which the watch would treat as an unreadable screen.
  EXPECT_FALSE(mux->capture_pane("gone"));

  reap_browser_verify_sessions(*mux, "abandoned");
  EXPECT_EQ(*mux->list_session_names(), std::vector<std::string>{"mine"});
}

}  // namespace
}  // namespace tavrin::daemon::verify
