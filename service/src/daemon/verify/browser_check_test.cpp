/*
 * Runs the whole check against scripted services and a stepped clock, so installs and waits of
 * minutes cost no real time. A test sets fields on a rig, runs the check once and compares the
 * step record with what the rig wrote down meanwhile: port checks, installs, starts and ended
 * sessions. The scripted session plays the agent's part by writing its report to the path it finds
 * in the prompt. The progress record is read through a free function and not from the rig, so it
 * is looked at right after the run it belongs to. Two tests at the end need no rig, because they
 * cover plain functions: the wait budget and the request body.
 */
#include "daemon/verify/browser_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <fstream>

#include "daemon/verify/browser_progress.h"
#include "daemon/verify/browser_repair.h"
#include "daemon/verify/recording_multiplexer.h"
#include "daemon/verify/stepped_check_clock.h"
#include "services/node_runtime/node_install.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::verify {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace ba = integrations::browser_automation;
using namespace std::chrono_literals;
using engine_check::VerifyStepResult;
using models::AgentHarnessKind;
using Port = ba::AutomationPortState;
using PortKind = ba::AutomationPortState::Kind;

// Handed out by the scripted start and expected again in the progress record and in the list of
// ended sessions.
constexpr std::string_view kStartedSession = "qbl-browser-verify-v0123abcd-1700000000";

// The report path the prompt names.
fs::path report_path_in(std::string_view prompt) {
  // Has to match the wording of the repair prompt. If the lead is not found the path stays empty,
  // and the scripted session then writes no report at all.
  constexpr std::string_view kLead = "Then write your report to ";
  const auto at = prompt.find(kLead);
  if (at == std::string_view::npos) return {};
  const auto from = at + kLead.size();
  // With the lead at 0, `from` is 26; for "/tmp/a.json (create" the marker is found at 37, so 11
  // characters are taken. Without the marker, the count is still larger than what remains, and
  // substr takes the rest of the prompt.
  return fs::path(std::string(prompt.substr(from, prompt.find(" (create", from) - from)));
}

// Everything the check reaches, scripted: the engine is signed in, the ports answer from
// `ports` in turn, and the started session writes `report` (when set) at its second look.
struct CheckRig {
  // The lambdas capture `this` and read the fields when they are called. A test can therefore
  // change fields after construction, but the rig must stay at its address and outlive the run.
  CheckRig() {
    // The vault has to exist on disk: a configured path with no folder behind it ends the check
    // with "verify_browser_no_vault" before any session starts.
    fs::create_directories(vault);
    fs::create_directories(results);
    s.chrome_installed = [] { return true; };
    s.install = [this](Prerequisite what) -> asio::awaitable<InstallOutcome> {
      installs.push_back(what);
      // Time passes for each install asked for. With Chrome reported as present only Node.js is
      // asked for, so 200 s here puts the session start at exactly 200 s.
      clock.advance(install_takes);
      // Only the Node.js answer can be scripted; a Chrome install through this lambda succeeds.
      if (what == Prerequisite::node && node_outcome) co_return *node_outcome;
      InstallOutcome done;
      done.kind = InstallOutcome::Kind::Installed;
      if (what == Prerequisite::node)
        done.node = services::NodeRuntime{services::NodeRuntime::Form::Machine, {}, "22.11.0"};
      co_return done;
    };
    s.check_port = [this]() -> asio::awaitable<Port> {
      // Once the list is used up, this account's own browser answers. An empty `ports` thus gives
      // Mine both before the session and after the report, which is the passing case.
      const Port answer =
          port_checks < static_cast<int>(ports.size()) ? ports[port_checks] : Port{PortKind::Mine};
      ++port_checks;
      co_return answer;
    };
    s.engine = [this] { return engine; };
    s.engine_program = [this] { return program; };
    s.engine_signed_in = [this](AgentHarnessKind) { return signed_in; };
    s.engine_check_passed = [this] { return engine_passed; };
    s.config = [this] {
      models::AppConfig c = models::app_config_default();
      c.tavrin_path = vault_path;
      return c;
    };
    s.claude_onboarding_unfinished = [this] { return onboarding_gap; };
    s.result_folder = [this]() -> std::optional<fs::path> { return results; };
    s.start_session = [this](std::string program_path, std::string prompt,
                             fs::path folder) -> asio::awaitable<Result<std::string>> {
      started.push_back({program_path, prompt, folder});
      // Copied now because both the stage and the kill list move on later: the kill list at this
      // moment holds only what was ended before the start, not this session's own end.
      stage_at_start = browser_verify_progress().stage_key;
      killed_before_start = mux->killed;
      session_started_at = clock.elapsed();
      // Tests whether a value is set, not whether it has text, so an empty string is a failed
      // start without a reason. `report_file` then stays empty too.
      if (start_error) co_return fail(*start_error);
      report_file = report_path_in(prompt);
      co_return std::string(kStartedSession);
    };
    s.browser_program = [] { return std::string("chromium"); };
    s.open_page = [this](std::string_view address) { opened.emplace_back(address); };
    // The watch shares this multiplexer and points at the rig's clock, so copying `s` for a run
    // still records into the same rig.
    s.watch.multiplexer = mux;
    s.watch.clock = &clock;
    s.watch.signed_out_sessions = [] { return std::vector<std::pair<std::string, std::string>>{}; };
    s.watch.configured_engine = [this] { return engine; };
    mux->screen = [this](int) -> Result<std::string> { return screen; };
    mux->on_look = [this](int look) {
      // The first look finds no report, so the check has to go on watching. The temporary stream
      // closes at the end of the statement, which puts the full text on disk before the watch
      // continues.
      if (look == 2 && report && !report_file.empty()) std::ofstream(report_file) << *report;
    };
  }

  VerifyStepResult run(std::string body = "") {
    asio::io_context io;
    // `s` is passed by value, so the rig keeps its own services. The future carries the result, or
    // rethrows whatever escaped the coroutine.
    auto result = asio::co_spawn(io, run_browser_check(std::move(body), s), asio::use_future);
    // Returns when the coroutine has no work left, so the get() below does not wait.
    io.run();
    return result.get();
  }

  struct Start {
    std::string program;
    std::string prompt;
    fs::path vault;
  };
  // Declared first because the paths below are built from it in declaration order; it is also
  // destroyed last, after everything that uses the folder.
  testing::TempDir dir{"browser-check"};
  fs::path vault = dir.path() / "vault";
  std::string vault_path = vault.string();
  fs::path results = dir.path() / "sessions";
  std::shared_ptr<RecordingMultiplexer> mux = std::make_shared<RecordingMultiplexer>();
  SteppedCheckClock clock;
  BrowserCheckServices s;

  AgentHarnessKind engine = AgentHarnessKind::claude;
  std::optional<std::string> program = std::string("/opt/agent/claude");
  bool signed_in = true;
  bool engine_passed = false;
  std::optional<std::string> onboarding_gap;
  std::optional<std::string> start_error;
  // None means a session that never reports, which leaves the screen or the clock to end the wait.
  std::optional<std::string> report;
  std::optional<InstallOutcome> node_outcome;
  std::chrono::milliseconds install_takes{0};
  std::string screen = "⏺ Tried goto on the check page; it never loaded";
  std::vector<Port> ports;

  int port_checks = 0;
  std::vector<Prerequisite> installs;
  std::vector<Start> started;
  std::optional<std::string> stage_at_start;
  std::vector<std::string> killed_before_start;
  std::chrono::seconds session_started_at{0};
  fs::path report_file;
  std::vector<std::string> opened;
};

TEST(BrowserCheck, ReportsAreJudgedAndCheckedAgainstThePort) {
  struct Case {
    const char* name;
    std::string report;
    Port after;
    bool ok;
    // A failure with the agent's own message has no key, while one without a message falls back to
    // the fixed text and its key.
    std::optional<std::string> key;
    // The port is asked again only after a report whose `ok` is true: 2 for those, 1 for a report
    // that already failed.
    int port_checks;
  };
  const Case cases[] = {
      {"works",
       R"({"ok":true,"message":"Es läuft","detail":"updated the tool","cli_version":"0.7.3"})",
       {PortKind::Mine},
       true,
       "verify_browser_works",
       2},
      {"not verified", R"({"ok":false})", {PortKind::Mine}, false, "verify_browser_not_verified", 1},
      {"ok as a string",
       R"({"ok":"true","cli_version":"0.7.3"})",
       {PortKind::Mine},
       false,
       "verify_browser_not_verified",
       1},
      {"agent's own failure message",
       R"({"ok":false,"message":"Hat nicht geklappt","error":"npm: EACCES"})",
       {PortKind::Mine},
       false,
       std::nullopt,
       1},
      {"nobody on the port", R"({"ok":true})", {PortKind::Free}, false, "verify_browser_port_free", 2},
      {"someone else's browser",
       R"({"ok":true})",
       {PortKind::Foreign, 9222},
       false,
       "verify_browser_foreign_chrome",
       2},
      {"port unknown", R"({"ok":true})", {PortKind::Unknown}, false, "verify_browser_port_unknown", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckRig rig;
    rig.report = c.report;
    // The first answer is for the check before the session, where a free port is no obstacle; the
    // second decides whether a claimed success stands.
    rig.ports = {Port{PortKind::Free}, c.after};
    const VerifyStepResult r = rig.run();
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_FALSE(r.skipped);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(rig.port_checks, c.port_checks);
    // However it ended, the check's session is ended with it, and the progress says it is over.
    EXPECT_EQ(rig.mux->killed, std::vector<std::string>{std::string(kStartedSession)});
    const auto progress = browser_verify_progress();
    EXPECT_FALSE(progress.running);
    EXPECT_EQ(progress.session, kStartedSession);
    EXPECT_FALSE(fs::exists(rig.report_file));
  }
}

TEST(BrowserCheck, VerdictCarriesTheReportAndTheScreen) {
  CheckRig works;
  works.report =
      R"({"ok":true,"message":"Es läuft","detail":"updated the tool","cli_version":"0.7.3","error":5})";
  VerifyStepResult r = works.run();
  // Set to zero so that the serialized record can be compared as one exact string. In it `detail`
  // has become the text and `cli_version` the model, and the `error` that is a number has been
  // dropped.
  r.latency_ms = 0;
  EXPECT_EQ(engine_check::verify_step_json(r),
            R"({"ok":true,"skipped":false,"text":"updated the tool","message":"Es läuft","model":"0.7.3",)"
            R"("latency_ms":0,"key":"verify_browser_works"})");

  CheckRig failed;
  failed.report = R"({"ok":false,"detail":"goto timed out","error":"no page"})";
  r = failed.run();
  EXPECT_EQ(r.message, "Browser automation could not be verified");
  // The screen wins over the report's `detail` as supporting text; the blank screen below shows
  // `detail` taking its place.
  EXPECT_EQ(r.text, failed.screen);
  EXPECT_EQ(r.error, "no page");

  CheckRig blank_screen;
  blank_screen.report = R"({"ok":false,"detail":"goto timed out"})";
  blank_screen.screen = "  \n\n";
  EXPECT_EQ(blank_screen.run().text, "goto timed out");
}

TEST(BrowserCheck, CodexIsShownTheCheckPageAfterAPass) {
  CheckRig rig;
  rig.engine = AgentHarnessKind::codex;
  rig.report = R"({"ok":true})";
  const VerifyStepResult r = rig.run(R"({"language":"de","locale":"de_DE"})");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(rig.stage_at_start, "verify_stage_starting_codex");
  // The locale from the body ends up in the page address, while the language goes into the prompt.
  EXPECT_EQ(rig.opened, std::vector<std::string>{browser_check_page("de_DE").url});
  ASSERT_EQ(rig.started.size(), 1u);
  EXPECT_THAT(rig.started[0].prompt, HasSubstr("BCP 47 tag is \"de\""));

  CheckRig claude;
  claude.report = R"({"ok":true})";
  EXPECT_TRUE(claude.run().ok);
  EXPECT_EQ(claude.stage_at_start, "verify_stage_starting");
  EXPECT_TRUE(claude.opened.empty());
}

TEST(BrowserCheck, SessionStartsInTheVaultWithAPrivateReportFile) {
  CheckRig rig;
  rig.report = R"({"ok":true})";
  // A session an earlier check left behind is ended before the new one starts.
  rig.mux->names = {"qbl-browser-verify-v0123abcd-100", "qbl-dreamer-weekly-v0123abcd-100"};
  rig.run();
  ASSERT_EQ(rig.started.size(), 1u);
  EXPECT_EQ(rig.started[0].program, "/opt/agent/claude");
  EXPECT_EQ(rig.started[0].vault, rig.vault);
  // Only the leftover browser-verify session is ended; the other session with the same suffix is
  // left alone.
  EXPECT_EQ(rig.killed_before_start, std::vector<std::string>{"qbl-browser-verify-v0123abcd-100"});
  EXPECT_EQ(rig.report_file.parent_path(), rig.results);
  // "browser-verify-<pid>-<nanoseconds>-<64 random bits>.json": nobody can name it in advance.
  const std::string name = rig.report_file.filename().string();
  EXPECT_TRUE(name.starts_with("browser-verify-" + std::to_string(::getpid()) + "-")) << name;
  // The last dash is followed by 16 characters, 64 bits at four bits per hex digit, and by the 5
  // of ".json", so the distance is 22.
  EXPECT_EQ(name.size() - name.rfind('-'), 1 + 16 + 5) << name;
  EXPECT_EQ(rig.installs, std::vector<Prerequisite>{Prerequisite::node});
}

TEST(BrowserCheck, StopsBeforeTheSessionWhenSomethingIsMissing) {
  struct Case {
    const char* name;
    std::function<void(CheckRig&)> set_up;
    std::string key;
    bool skipped;
  };
  // Skipped marks what still waits on a missing engine, sign-in or vault; a foreign browser and a
  // failed Node.js install count as real failures.
  const Case cases[] = {
      {"another account's browser",
       [](CheckRig& r) {
         r.ports = {Port{PortKind::Foreign, 9222}};
       },
       "verify_browser_port_taken", false},
      {"no Claude Code", [](CheckRig& r) { r.program.reset(); }, "verify_browser_engine_missing", true},
      {"no Codex",
       [](CheckRig& r) {
         r.program.reset();
         r.engine = AgentHarnessKind::codex;
       },
       "verify_browser_engine_missing_codex", true},
      {"not signed in", [](CheckRig& r) { r.signed_in = false; }, "verify_browser_waiting_signin", true},
      {"no vault configured", [](CheckRig& r) { r.vault_path.clear(); }, "verify_browser_no_vault", true},
      {"vault folder gone", [](CheckRig& r) { r.vault_path = (r.dir.path() / "gone").string(); },
       "verify_browser_no_vault", true},
      {"Node.js checksum",
       [](CheckRig& r) {
         InstallOutcome bad;
         bad.kind = InstallOutcome::Kind::Failed;
         bad.error =
             Error(ErrorKind::malformed, "SHASUMS256.txt does not list node-v22.11.0-linux-x64.tar.xz");
         r.node_outcome = bad;
       },
       "verify_browser_node_checksum", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckRig rig;
    c.set_up(rig);
    const VerifyStepResult r = rig.run();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.skipped, c.skipped);
    EXPECT_TRUE(rig.started.empty());
    EXPECT_FALSE(browser_verify_progress().running);
  }

  CheckRig taken;
  taken.ports = {Port{PortKind::Foreign, 9222}};
  const VerifyStepResult r = taken.run();
  // The port number travels separately from the message, so a text looked up by key can still name
  // it.
  EXPECT_EQ(r.args, (std::map<std::string, std::string>{{"port", "9222"}}));
  EXPECT_EQ(r.error, "a CDP browser this account did not start is answering on the automation port");
  EXPECT_THAT(r.message, HasSubstr("on port 9222, and this account"));
}

TEST(BrowserCheck, APassedEngineCheckStandsInForTheSignIn) {
  CheckRig rig;
  rig.signed_in = false;
  rig.engine_passed = true;
  rig.report = R"({"ok":true})";
  EXPECT_EQ(rig.run().key, "verify_browser_works");
}

TEST(BrowserCheck, AnInstallStillRunningKeepsTheProgressUp) {
  CheckRig rig;
  rig.s.chrome_installed = [] { return false; };
  rig.s.install = [](Prerequisite) -> asio::awaitable<InstallOutcome> {
    InstallOutcome still;
    still.kind = InstallOutcome::Kind::StillInstalling;
    co_return still;
  };
  const VerifyStepResult r = rig.run();
  EXPECT_EQ(r.key, "verify_browser_installing");
  EXPECT_TRUE(r.skipped);
  const auto progress = browser_verify_progress();
  // The install goes on after the check has answered, so the record stays running at the Chrome
  // stage, unlike the other early ends.
  EXPECT_TRUE(progress.running);
  EXPECT_EQ(progress.stage_key, "verify_stage_chrome");
}

TEST(BrowserCheck, SessionThatDoesNotStart) {
  struct Case {
    const char* name;
    std::string error;
    std::optional<std::string> gap;
    std::string message;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"no reason given", "", std::nullopt, "Could not start the setup session",
       "verify_browser_session_failed"},
      {"first run unfinished", "Claude Code has not finished its own first-run setup",
       "its questions are unanswered", "Claude Code has not finished its own first-run setup",
       "verify_browser_claude_onboarding"},
      {"guard refusal", "the folders closed to the agent could not be enforced, so the round was not started",
       std::nullopt, "the folders closed to the agent could not be enforced, so the round was not started",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckRig rig;
    rig.start_error = c.error;
    rig.onboarding_gap = c.gap;
    const VerifyStepResult r = rig.run();
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.key, c.key);
    // An empty reason gives the fallback message and no error, rather than an error with no text.
    EXPECT_EQ(r.error, c.error.empty() ? std::nullopt : std::optional(c.error));
    EXPECT_FALSE(browser_verify_progress().running);
  }
}

// Installs that took 200 s leave the session 380 s; a session that never reports is then left
// running for the person to attach to.
TEST(BrowserCheck, SilentSessionTimesOutAndStays) {
  CheckRig rig;
  rig.install_takes = 200s;
  // The text differs at each look and no report is set, so the wait runs to its limit: 580 - 200 =
  // 380 s.
  rig.mux->screen = [](int look) -> Result<std::string> {
    return "⏺ Still on step " + std::to_string(look);
  };
  const VerifyStepResult r = rig.run();
  EXPECT_EQ(r.key, "verify_browser_timed_out");
  EXPECT_EQ(rig.session_started_at, 200s);
  EXPECT_GE(rig.clock.elapsed() - rig.session_started_at, 380s);
  // The clock moves in steps, so the end may fall a little past the limit; under 3 s of overshoot
  // is accepted.
  EXPECT_LT(rig.clock.elapsed() - rig.session_started_at, 383s);
  EXPECT_TRUE(rig.mux->killed.empty());
}

TEST(BrowserCheck, ScreenThatAsksToSignInIsSignedOut) {
  CheckRig rig;
  rig.engine = AgentHarnessKind::codex;
  // No report is set, so the screen text alone has to end the wait, and it comes back as the
  // supporting text without an error.
  rig.screen = "To use Codex, log in again";
  const VerifyStepResult r = rig.run();
  EXPECT_EQ(r.key, "verify_browser_signed_out_codex");
  EXPECT_EQ(r.text, rig.screen);
  EXPECT_FALSE(r.error);
}

TEST(BrowserSessionWait, WhatIsLeftOfTheBudgetWithinItsBounds) {
  // 600 leaves -20 and is raised to 240; 0 leaves 580 and is cut to 420. 340 and 160 land exactly
  // on the two bounds, and 200 gives 380 in between.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {600, 240}, {200, 380}, {0, 420}, {340, 240}, {160, 420}};
  for (const auto& [elapsed, wait] : cases) EXPECT_EQ(browser_session_wait(elapsed).count(), wait) << elapsed;
}

TEST(BrowserCheckRequest, LanguageAndLocaleFromTheBody) {
  struct Case {
    std::string body;
    BrowserCheckRequest want;
  };
  // Each field stands alone: a refused language leaves the locale in place. Spaces around a value
  // are trimmed, "EN" counts as English whatever its case, yet "english" is kept because only "en"
  // or "en-" matches. An underscore is refused in a language but allowed in a locale, and 13 and
  // 17 letters are each one over the limit.
  const Case cases[] = {
      {R"({"language":"de","locale":"de_DE"})", {"de", "de_DE"}},
      {R"({"language":" pt-BR ","locale":"pt-BR"})", {"pt-BR", "pt-BR"}},
      {R"({"language":"en-GB","locale":"en_GB"})", {std::nullopt, "en_GB"}},
      {R"({"language":"EN"})", {}},
      {R"({"language":"english"})", {"english", std::nullopt}},
      {R"({"language":"d"})", {}},
      {R"({"language":"de_DE"})", {}},
      {R"({"language":"1de"})", {}},
      {R"({"language":"abcdefghijklm"})", {}},
      {R"({"locale":"abcdefghijklmnopq"})", {}},
      {R"({"language":7,"locale":null})", {}},
      {"language=de", {}},
      {"", {}},
      {R"(["de"])", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_browser_check_request(c.body), c.want) << c.body;
}

}  // namespace
}  // namespace tavrin::daemon::verify
