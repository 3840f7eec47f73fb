// The browser automation check: proves that an agent can drive a browser on this machine. It
// makes sure a browser and Node.js are there, that no other account's automation browser answers
// on the automation port, starts an unattended agent session with the repair prompt, watches it
// until it reports, checks for itself whose browser answered, and answers one step record. The
// progress record (browser_progress.h) follows it stage by stage.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "daemon/engine_check/verify_step.h"
#include "daemon/verify/browser_install.h"
#include "daemon/verify/browser_session_watch.h"
#include "integrations/browser_automation/browser_automation.h"
#include "models/app_config.h"

namespace tavrin::daemon::verify {

// What the request body asks for. Any bytes are accepted; only a JSON object gives either.
struct BrowserCheckRequest {
  // The person's language for the agent's message: 2 to 12 ASCII letters, digits and "-",
  // starting with a letter; English ("en", "en-…") counts as none.
  std::optional<std::string> language;
  // The locale of the check page: 2 to 16 ASCII letters, digits, "-" and "_", starting with a
  // letter.
  std::optional<std::string> locale;
  bool operator==(const BrowserCheckRequest&) const = default;
};
BrowserCheckRequest read_browser_check_request(std::string_view body);

// Whether Claude Code's ".claude.json" in the home folder reads as JSON with an "oauthAccount"
// object; false without a home folder or readable file.
bool claude_account_present();

// How long the session is waited for once it starts `elapsed` whole seconds into the check:
// what is left of 580 seconds, at least 240 and at most 420.
std::chrono::seconds browser_session_wait(std::int64_t elapsed_secs);

// The result a report gives before the port is asked again: ok only when its `ok` is the JSON
// value true; `screen` is the session's screen, the supporting text of a failure when not blank.
engine_check::VerifyStepResult browser_report_verdict(const nlohmann::json& report,
                                                      const std::optional<std::string>& screen);

// Everything the check reaches outside itself; `service_browser_check_services` gives the
// service's own, tests replace members.
struct BrowserCheckServices {
  std::function<bool()> chrome_installed;
  std::function<boost::asio::awaitable<InstallOutcome>(Prerequisite)> install;
  std::function<boost::asio::awaitable<integrations::browser_automation::AutomationPortState>()> check_port;
  std::function<models::AgentHarnessKind()> engine;
  // The engine's program; none when it is not installed.
  std::function<std::optional<std::string>()> engine_program;
  std::function<bool(models::AgentHarnessKind)> engine_signed_in;
  std::function<bool()> engine_check_passed;
  std::function<models::AppConfig()> config;
  // Why Claude Code's own first run is unfinished; none when it is done.
  std::function<std::optional<std::string>()> claude_onboarding_unfinished;
  // The private folder the session's report is written to; none when there is none.
  std::function<std::optional<std::filesystem::path>()> result_folder;
  // Starts the "browser-verify" round: its session name, or why it did not start.
  std::function<boost::asio::awaitable<Result<std::string>>(std::string program, std::string prompt,
                                                            std::filesystem::path vault)>
      start_session;
  // The browser program named in a Claude Code session's prompt.
  std::function<std::string()> browser_program;
  // Shows the check page in the automation browser (Codex sessions); failures are ignored.
  std::function<void(std::string_view address)> open_page;
  SessionWatchInputs watch;
};
BrowserCheckServices service_browser_check_services();

// Never fails: every problem is a result with `ok` false.
boost::asio::awaitable<engine_check::VerifyStepResult> run_browser_check(std::string body,
                                                                         BrowserCheckServices services);
boost::asio::awaitable<engine_check::VerifyStepResult> run_browser_check(std::string body);

}  // namespace tavrin::daemon::verify
