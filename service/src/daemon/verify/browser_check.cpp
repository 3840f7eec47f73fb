/*
 * Runs the browser check from end to end: it makes sure that Chrome, an engine, a data folder and
 * Node.js are there, starts an agent session that tries the browser, and turns that session's
 * report into one result. The steps run strictly in order and the first that fails ends the check
 * with its own message and translation key. Everything outside is reached through
 * BrowserCheckServices, so other functions and another clock can be put in its place. Before the
 * session starts, the ends written here also close the progress display; after that a guard holds
 * the session while it is watched and judged. A reported pass counts only if the automation port
 * then proves to be this account's own.
 */
#include "daemon/verify/browser_check.h"

#include <fmt/format.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <system_error>

#include "base/log.h"
#include "base/random.h"
#include "codec/json_read.h"
#include "daemon/verify/browser_progress.h"
#include "daemon/verify/browser_repair.h"
#include "daemon/verify/verify_texts.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/claude_files.h"
#include "integrations/agents/claude_user_file.h"
#include "integrations/agents/codex_account.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/session_tasks.h"
#include "services/config_service.h"
#include "services/home_guard/engine_homes.h"
#include "services/node_runtime/node_install.h"
#include "services/node_runtime/node_runtime.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::verify {
namespace {

namespace fs = std::filesystem;
namespace agents = integrations::agents;
namespace ba = integrations::browser_automation;
using engine_check::VerifyStepResult;
using models::AgentHarnessKind;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLog = "tavrin::daemon::verify::browser";
constexpr std::string_view kSessionFailed = "Could not start the setup session";
// Shared by the refusal before the session and the one after a pass, so both record the same
// error.
constexpr std::string_view kForeignPortError =
    "a CDP browser this account did not start is answering on the automation port";

// Compares plain ranges because std::isalpha depends on the locale and is undefined for negative
// char values, which bytes of UTF-8 text can be.
bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The trimmed text when it is `min` to `max` bytes of letters, digits and `extra`, led by a letter.
std::optional<std::string> tag_member(const json& body, const char* name, std::size_t max,
                                      std::string_view extra) {
  // The accepted text ends up in the agent's prompt, so only a short tag gets through: " de-DE "
  // gives "de-DE", while "d", "de DE" and a number give nothing. The lower limit is fixed at 2
  // bytes; only the upper one is a parameter.
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  const std::string_view value = text::trim(it->get_ref<const std::string&>());
  if (value.size() < 2 || value.size() > max || !ascii_letter(value.front())) return std::nullopt;
  const bool plain = std::ranges::all_of(value, [&](char c) {
    return ascii_letter(c) || ascii_digit(c) || extra.find(c) != std::string_view::npos;
  });
  if (!plain) return std::nullopt;
  return std::string(value);
}

// "en" and "EN-gb" count as English. "eng" does not, because a third character has to be a hyphen.
// The length test comes first so that both letters can be read.
bool is_english_tag(std::string_view tag) {
  if (tag.size() < 2 || text::ascii_lower(tag[0]) != 'e' || text::ascii_lower(tag[1]) != 'n') return false;
  return tag.size() == 2 || tag[2] == '-';
}

// A string member of the report; any other value counts as absent.
std::optional<std::string> report_text(const json& report, const char* name) {
  if (!report.is_object()) return std::nullopt;
  const auto it = report.find(name);
  if (it == report.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only the JSON value true is a pass; the string "true", the number 1 and a null report are not.
bool report_ok(const json& report) {
  if (!report.is_object()) return false;
  const auto it = report.find("ok");
  return it != report.end() && it->is_boolean() && it->get<bool>();
}

bool blank(std::string_view text) {
  return text::trim(text).empty();
}

// Leaves ok unset, so it suits only ends that are not a pass. It also leaves the progress display
// alone: the ends reached after the session has started use this one, those before it use ended.
VerifyStepResult outcome(std::string_view message, std::string_view key, Clock::time_point started,
                         bool skipped = false) {
  VerifyStepResult r;
  r.skipped = skipped;
  r.message = std::string(message);
  r.key = std::string(key);
  r.latency_ms = verify_latency_ms(started);
  return r;
}

// Ends the progress, then the outcome.
VerifyStepResult ended(std::string_view message, std::string_view key, Clock::time_point started,
                       bool skipped = false) {
  end_browser_verify_progress();
  return outcome(message, key, started, skipped);
}

// Marked as skipped because nothing was tried yet. Each engine has a key of its own, as the
// translated sentence has to name the right one.
VerifyStepResult engine_missing(AgentHarnessKind engine, Clock::time_point started) {
  if (engine == AgentHarnessKind::codex)
    return ended("Codex isn't installed yet — finish the engine step first, then re-run this check.",
                 "verify_browser_engine_missing_codex", started, true);
  return ended("Claude Code isn't installed yet — finish the engine step first, then re-run this check.",
               "verify_browser_engine_missing", started, true);
}

// Not marked as skipped, unlike the wait for a sign-in before the session: here a session did run
// and showed that the engine is signed out.
VerifyStepResult signed_out_result(AgentHarnessKind engine, Clock::time_point started) {
  if (engine == AgentHarnessKind::codex)
    return outcome("Codex is signed out on this PC — sign in, then run this check again.",
                   "verify_browser_signed_out_codex", started);
  return outcome("Claude Code is signed out on this PC — sign in, then run this check again.",
                 "verify_browser_signed_out", started);
}

VerifyStepResult port_taken(std::uint16_t port, Clock::time_point started) {
  VerifyStepResult r = ended(
      fmt::format(
          "Something else on this PC is already running Chrome for automation on port {}, and this account "
          "didn't start it — usually another user account on this PC that is still logged in. Anything I "
          "did would happen in THEIR browser, not yours. Quit Chrome there, or log that account out, then "
          "run this again.",
          port),
      "verify_browser_port_taken", started);
  // The English message already contains the number; the argument supplies it to the text that
  // belongs to the key.
  r.args = verify_args({{"port", std::to_string(port)}});
  r.error = std::string(kForeignPortError);
  return r;
}

// The outcome of a report that said ok, by whose browser answers now; none when it is ours.
std::optional<VerifyStepResult> after_pass(ba::AutomationPortState port, Clock::time_point started) {
  using K = ba::AutomationPortState::Kind;
  VerifyStepResult r;
  // Only Mine lets the pass stand. Unknown leaves the switch and is refused like the others, since
  // a success in a browser nobody could identify proves nothing about this account's.
  switch (port.kind) {
    case K::Mine:
      return std::nullopt;
    case K::Free:
      r = outcome(
          "It reported success, but nothing is listening on the automation port — no browser is running to "
          "have done it.",
          "verify_browser_port_free", started);
      r.error = "nothing is answering on the automation port after a pass";
      return r;
    case K::Foreign:
      r = outcome(
          "It reported success, but the browser it drove was not one this account started — on a shared PC "
          "that means another user's Chrome, and nothing happened in yours. Quit Chrome there, then run this "
          "check again.",
          "verify_browser_foreign_chrome", started);
      r.error = std::string(kForeignPortError);
      return r;
    case K::Unknown:
      break;
  }
  r = outcome(
      "It reported success, but I could not find out which browser it drove: the browser helper did not "
      "answer when I asked. Run this check again.",
      "verify_browser_port_unknown", started);
  r.error = "browser-automation port did not answer after a pass";
  return r;
}

// Rust's debug form of the runtime record, as the log line has always shown it.
std::string node_runtime_debug(const services::NodeRuntime& node) {
  // Doubled braces print as single ones and {:?} adds the quotes, giving Managed { version: "...",
  // bin_dir: "..." }. The folder shown is the one that holds the node program, not the root of the
  // installation.
  if (node.form == services::NodeRuntime::Form::Managed)
    return fmt::format("Managed {{ version: {:?}, bin_dir: {:?} }}", node.version,
                       services::node_exe_in(node.folder).parent_path().string());
  return fmt::format("System {{ version: {:?} }}", node.version);
}

// "<pid>-<nanoseconds since 1970>", and 64 random bits so nobody can name the file in advance.
std::string result_file_name() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would give a negative count; it is held at 0 so that the name keeps
  // its form.
  const auto nanos =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  std::uint64_t random = 0;
  std::string name = fmt::format("browser-verify-{}-{}", ::getpid(), nanos);
  // Padding to 16 hex digits keeps this part at one width: 255 is written as 00000000000000ff.
  if (os_random_bytes(&random, sizeof random)) name += fmt::format("-{:016x}", random);
  return name + ".json";
}

VerifyStepResult session_start_failed(const Error& error, AgentHarnessKind engine,
                                      const BrowserCheckServices& s, Clock::time_point started) {
  // No guard exists yet when the start fails, so the progress has to be ended here.
  end_browser_verify_progress();
  const std::string text = error.outermost();
  VerifyStepResult r;
  r.message = text.empty() ? std::string(kSessionFailed) : text;
  r.latency_ms = verify_latency_ms(started);
  if (!text.empty()) r.error = text;
  // Unfinished onboarding explains the failure better than the error does, so its key wins whether
  // or not there is a text. Otherwise a key is set only for the stock sentence: an error's own
  // words have no translation, and a key would hide them. The question is asked for Claude Code
  // alone, and only if the service was supplied.
  if (engine == AgentHarnessKind::claude && s.claude_onboarding_unfinished &&
      s.claude_onboarding_unfinished())
    r.key = "verify_browser_claude_onboarding";
  else if (text.empty())
    r.key = "verify_browser_session_failed";
  return r;
}

}  // namespace

// Never refuses: a body that is not a JSON object gives an empty request and the check runs
// without preferences. Each member is judged on its own, so a bad locale does not cost a good
// language.
BrowserCheckRequest read_browser_check_request(std::string_view body) {
  BrowserCheckRequest out;
  auto parsed = codec::parse_json(body);
  if (!parsed || !parsed->is_object()) return out;
  out.language = tag_member(*parsed, "language", 12, "-");
  // "en-GB" becomes the same as no language at all. The locale is kept even when it is English.
  if (out.language && is_english_tag(*out.language)) out.language.reset();
  out.locale = tag_member(*parsed, "locale", 16, "-_");
  return out;
}

// Asks only whether the file could be read as a value; nothing in it is looked at.
bool claude_account_present() {
  return agents::read_claude_json().has_value();
}

// Aims at 580 seconds for the whole check but keeps the session's share between 240 and 420. After
// 10 seconds 570 are left and the wait is 420; after 300 it is 280; after 400 only 180 are left,
// so the wait is 240 and the total runs to 640. Past 580 the remainder is taken as 0 before the
// lower limit lifts it.
std::chrono::seconds browser_session_wait(std::int64_t elapsed_secs) {
  const std::int64_t left = elapsed_secs > 580 ? 0 : 580 - elapsed_secs;
  return std::chrono::seconds(std::min<std::int64_t>(std::max<std::int64_t>(left, 240), 420));
}

// Works on the report and the captured screen alone and leaves the latency to the caller. A
// missing or wrongly typed member counts as absent, so an empty report still gives a complete
// failed result with a stock message.
VerifyStepResult browser_report_verdict(const json& report, const std::optional<std::string>& screen) {
  VerifyStepResult r;
  r.ok = report_ok(report);
  const auto message = report_text(report, "message");
  const auto detail = report_text(report, "detail");
  if (r.ok) {
    r.message = message.value_or("Browser automation is working");
    r.key = "verify_browser_works";
    r.text = detail;
  } else {
    r.message = message.value_or("Browser automation could not be verified");
    // The agent's own message is in the person's language; no key would translate it.
    if (!message) r.key = "verify_browser_not_verified";
    // What the session's screen showed tells more about a failure than the agent's own account, so
    // detail is used only when the screen is missing or blank.
    r.text = screen && !blank(*screen) ? screen : detail;
  }
  // The result's model member carries the CLI version here.
  r.model = report_text(report, "cli_version");
  r.error = report_text(report, "error");
  return r;
}

// Binds each service to the real thing. The calls that may block are wrapped in run_blocking where
// the check itself does not do it.
BrowserCheckServices service_browser_check_services() {
  BrowserCheckServices s;
  s.chrome_installed = [] { return chrome_is_installed(); };
  s.install = [](Prerequisite what) { return drive_install(what); };
  s.check_port = [] { return ba::check_browser_automation_port_async(); };
  s.engine = [] { return agents::configured_harness_driver(); };
  s.engine_program = [] { return utils::run_blocking([] { return agents::find_agent_cli_binary(); }); };
  s.engine_signed_in = [](AgentHarnessKind engine) {
    return utils::run_blocking([engine] {
      // Has to come before the state is read, so that the answer below reflects the settled
      // sign-in and not what stood there earlier.
      services::settle_engine_sign_in();
      if (engine == AgentHarnessKind::codex)
        return agents::codex_plan_state() == agents::CodexPlanState::signed_in;
      return claude_account_present();
    });
  };
  s.engine_check_passed = [] { return engine_check::engine_verified(); };
  // A configuration that cannot be loaded does not end the check here; the defaults take its place
  // and the data-folder test then judges their path.
  s.config = [] { return services::load_app_config().value_or(models::app_config_default()); };
  s.claude_onboarding_unfinished = [] { return agents::claude_onboarding_gap(); };
  s.result_folder = [] { return agents::browser_report_dir(); };
  // A lost task and a failed launch both end the check as a session that did not start.
  s.start_session = [](std::string program, std::string prompt,
                       fs::path vault) -> boost::asio::awaitable<Result<std::string>> {
    auto started = co_await agents::start_support_round(
        agents::SupportRound::browser_verify, std::move(program), std::move(prompt), std::move(vault));
    if (!started) co_return std::unexpected(std::move(started.error()));
    co_return std::move(*started);
  };
  s.browser_program = [] {
    const auto program = chrome_program();
    return program ? program->filename().string() : std::string("google-chrome");
  };
  // Showing the page is an extra after a pass, so a failure is logged and the result stays as it
  // was.
  s.open_page = [](std::string_view address) {
    if (auto opened = open_in_chrome(address); !opened)
      TV_WARN(kLog, "browser verify: could not show the check page: {}", opened.error().to_string());
  };
  s.watch = service_session_watch_inputs();
  return s;
}

// Both parameters are taken by value because the coroutine still uses them after its first
// suspension, when a caller's temporaries could be gone.
boost::asio::awaitable<VerifyStepResult> run_browser_check(std::string body, BrowserCheckServices s) {
  using PortKind = ba::AutomationPortState::Kind;
  using IK = InstallOutcome::Kind;
  // Two clocks on purpose: started feeds the latency that is reported, while began comes from the
  // replaceable clock and is used only to work out the session's deadline.
  const Clock::time_point started = Clock::now();
  CheckClock& clock = s.watch.clock ? *s.watch.clock : steady_check_clock();
  const Clock::time_point began = clock.now();
  const BrowserCheckRequest request = read_browser_check_request(body);
  set_browser_verify_stage("verify_stage_looking", "Looking at what this PC has…", std::nullopt, true);

  if (!s.chrome_installed()) {
    set_browser_verify_stage("verify_stage_chrome", "Installing Google Chrome, the browser I work in…",
                             std::nullopt, true);
    const InstallOutcome chrome = co_await s.install(Prerequisite::chrome);
    switch (chrome.kind) {
      case IK::StillInstalling:
        co_return install_running_result(started);
      case IK::Stalled:
        co_return install_stalled_result("Google Chrome", started);
      case IK::Failed:
        TV_WARN(kLog, "browser verify: Google Chrome could not be installed: {}", chrome.error.to_string());
        end_browser_verify_progress();
        co_return install_failed_result(Prerequisite::chrome, chrome, started);
      case IK::Installed:
        // Puts back the first stage, since the display would otherwise still speak of installing
        // Chrome during the checks that follow.
        set_browser_verify_stage("verify_stage_looking", "Looking at what this PC has…", std::nullopt, true);
        break;
    }
  }

  // Asked before any session exists, so that nothing is driven in somebody else's browser. Only
  // Foreign stops the check here; Unknown may go on, because the port is asked again after a pass
  // and is judged strictly then.
  const ba::AutomationPortState before = co_await s.check_port();
  if (before.kind == PortKind::Foreign) co_return port_taken(before.port, started);

  const AgentHarnessKind engine = s.engine();
  const bool codex = engine == AgentHarnessKind::codex;
  const std::optional<std::string> program = s.engine_program();
  if (!program) co_return engine_missing(engine, started);

  // Either proof is enough: the engine's sign-in state, or an engine check that passed. The second
  // is asked only when the first says no.
  if (!s.engine_signed_in(engine) && !s.engine_check_passed())
    co_return ended(
        "Waiting for the sign-in — the moment the engine check passes I'll try the browser again myself.",
        "verify_browser_waiting_signin", started, true);

  const models::AppConfig config = s.config();
  std::error_code ec;
  // The error_code form makes a path that cannot be examined count as missing instead of throwing
  // out of the coroutine.
  if (config.tavrin_path.empty() || !fs::exists(config.tavrin_path, ec))
    co_return ended("No data folder configured yet — finish onboarding first.", "verify_browser_no_vault",
                    started, true);
  const fs::path vault = config.tavrin_path;

  set_browser_verify_stage("verify_stage_node", "Getting Node.js ready for the browser helper…", std::nullopt,
                           true);
  // Called without first asking whether Node.js is there, unlike Chrome, because its outcome also
  // says which runtime to use and the prompt needs that.
  const InstallOutcome node = co_await s.install(Prerequisite::node);
  switch (node.kind) {
    case IK::StillInstalling:
      co_return install_running_result(started);
    case IK::Stalled:
      co_return install_stalled_result("Node.js", started);
    case IK::Failed:
      TV_WARN(kLog, "browser verify: Node.js could not be made available: {}", node.error.to_string());
      end_browser_verify_progress();
      co_return install_failed_result(Prerequisite::node, node, started);
    case IK::Installed:
      break;
  }
  const services::NodeRuntime runtime = node.node.value_or(services::NodeRuntime{});
  TV_INFO(kLog, "browser verify: Node.js {} ({})", runtime.version, node_runtime_debug(runtime));

  // The report goes into this account's own private folder under a name nobody can guess, so no
  // other account can plant a verdict or a link for the check to read.
  const std::optional<fs::path> folder = s.result_folder();
  // There is no fallback to a shared folder: the verdict is read from this file, so without a
  // private place for it the session is not started.
  if (!folder) {
    VerifyStepResult r = ended(kSessionFailed, "verify_browser_session_failed", started);
    r.error = "the private folder for the session's report could not be made";
    co_return r;
  }
  const fs::path result_file = *folder / result_file_name();
  // Clears the name so that whatever is found there later was written after this point. The error
  // is ignored because an absent file is the normal case.
  fs::remove(result_file, ec);
  // Has to run before the new session starts, or the sweep could end that one too. It blocks on
  // child processes, hence run_blocking.
  utils::run_blocking([&] { reap_browser_verify_sessions(*s.watch.multiplexer, "abandoned"); });
  if (codex)
    set_browser_verify_stage("verify_stage_starting_codex", "Starting a Codex session to try it…",
                             std::nullopt, true);
  else
    set_browser_verify_stage("verify_stage_starting", "Starting a Claude Code session to try it…",
                             std::nullopt, true);

  BrowserRepairInputs prompt_inputs;
  prompt_inputs.result_path = result_file;
  prompt_inputs.language = request.language;
  prompt_inputs.locale = request.locale;
  prompt_inputs.codex = codex;
  prompt_inputs.browser_program = s.browser_program ? s.browser_program() : std::string("google-chrome");
  const std::string prompt = browser_repair_prompt(prompt_inputs, runtime);

  Result<std::string> session = co_await s.start_session(*program, prompt, vault);
  if (!session) co_return session_start_failed(session.error(), engine, s, started);

  // Created only once there is a session to hold. Its destructor runs at each return below, so the
  // code that follows has no clean-up of its own.
  BrowserVerifySessionGuard holder(s.watch.multiplexer, *session);
  set_browser_verify_stage("verify_stage_driving", "It's driving the browser now — you can watch it.",
                           *session, true);
  // The time already spent, installs included, shortens the session's share: 300 seconds of
  // preparation leave a wait of 280. The deadline is set on the same clock that the watcher is
  // given.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - began).count();
  const Clock::time_point deadline = clock.now() + browser_session_wait(elapsed);

  const WatchEnding ending = co_await watch_browser_check_session(holder, result_file, deadline, s.watch);
  VerifyStepResult r;
  // Only a report leads on to the verdict; the other endings return here. They keep the captured
  // pane where the watcher has one, so the person can see where the session stopped.
  switch (ending.kind) {
    case WatchEnding::Kind::timed_out:
      co_return outcome(
          "The setup session didn't report back in time. It may still be working — attach to it from AI "
          "Integrations, or re-run this check.",
          "verify_browser_timed_out", started);
    case WatchEnding::Kind::signed_out:
      r = signed_out_result(engine, started);
      r.error = ending.reason;
      r.text = ending.pane;
      co_return r;
    case WatchEnding::Kind::idle:
      // A session that went quiet counts as signed out only if its screen speaks of signing in;
      // otherwise it gets the general failure.
      r = ending.mentions_sign_in ? signed_out_result(engine, started)
                                  : outcome(kSessionFailed, "verify_browser_session_failed", started);
      r.text = ending.pane;
      co_return r;
    case WatchEnding::Kind::report:
      break;
  }

  // An ending without a parsed report becomes a null value, which the verdict treats as not
  // verified.
  const json report = ending.report ? *ending.report : json();
  std::optional<std::string> screen;
  // The report is the agent's own word, so a pass is checked against the port before it is
  // believed. The page is then opened for Codex only.
  if (report_ok(report)) {
    const ba::AutomationPortState after = co_await s.check_port();
    if (auto refused = after_pass(after, started)) co_return *refused;
    if (codex) s.open_page(browser_check_page(request.locale).url);
  } else {
    // The screen has to be read while the guard still holds the session. If that fails, screen
    // stays empty and the verdict falls back to the report's detail.
    auto captured = utils::run_blocking([&] { return s.watch.multiplexer->capture_pane(*session); });
    if (captured) screen = std::move(*captured);
  }
  r = browser_report_verdict(report, screen);
  // Set last because the verdict leaves it open; it spans the whole check, installs and the
  // agent's session included.
  r.latency_ms = verify_latency_ms(started);
  co_return r;
}

// The entry for real use: it supplies the service's own functions and leaves every decision to the
// overload above.
boost::asio::awaitable<VerifyStepResult> run_browser_check(std::string body) {
  BrowserCheckServices services = service_browser_check_services();
  co_return co_await run_browser_check(std::move(body), std::move(services));
}

}  // namespace tavrin::daemon::verify
