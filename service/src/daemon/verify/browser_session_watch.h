// The browser check's agent session once it runs: the holder that ends it when the check is
// over, the watch that shows its last screen line and waits for its report (or a sign-out, an
// unchanged screen, the deadline), and the reaping that keeps old check sessions from piling up.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/verify/agent_multiplexer.h"
#include "daemon/verify/check_clock.h"
#include "models/app_features.h"

namespace tavrin::daemon::verify {

inline constexpr std::string_view kBrowserVerifyKind = "browser-verify";

// The names that belong to browser checks: "browser-verify…", and the "qbl-browser-verify-" and
// "tv-browser-verify-" names the round starter gives them; without `excluded` when one is given.
std::vector<std::string> browser_verify_session_names(
    const std::vector<std::string>& names, std::optional<std::string_view> excluded = std::nullopt);

// The last meaningful line of a screen: from the bottom, the first line that is not the agent's
// prompt, frame, hints or tips and keeps at least 13 bytes once its markers are stripped, cut to
// 140 characters; none when there is none.
std::optional<std::string> pane_last_line(std::string_view screen);
// The same of the session's screen; none when it cannot be read.
std::optional<std::string> agent_pane_last_line(AgentMultiplexer& multiplexer, std::string_view session);

// What a read of the result file gave: a JSON value, text that is no JSON but has stopped
// changing (taken as {"ok": false, "detail": <its first 2000 characters>}), or nothing yet.
struct ResultFileReading {
  enum class Kind { value, stable_non_json, not_yet };
  Kind kind = Kind::not_yet;
  std::shared_ptr<const nlohmann::json> value;
};
// A leading byte-order mark is dropped; a backslash that starts no JSON escape is read as itself.
ResultFileReading parse_session_result_file(std::string_view text, std::optional<std::string_view> previous);

// Holds the name of the check's session; dropping a holder that still has one ends that session
// (logged, a failure ignored). Not copyable.
class BrowserVerifySessionGuard {
 public:
  BrowserVerifySessionGuard(std::shared_ptr<AgentMultiplexer> multiplexer, std::string session);
  ~BrowserVerifySessionGuard();
  BrowserVerifySessionGuard(const BrowserVerifySessionGuard&) = delete;
  BrowserVerifySessionGuard& operator=(const BrowserVerifySessionGuard&) = delete;

  const std::optional<std::string>& session() const { return session_; }
  // Gives the name up: the session is left running.
  std::optional<std::string> release() { return std::exchange(session_, std::nullopt); }

 private:
  std::shared_ptr<AgentMultiplexer> multiplexer_;
  std::optional<std::string> session_;
};

// The watch's pauses; tests shorten nothing but run them on a clock of their own.
struct WatchSteps {
  std::chrono::milliseconds poll{2'000};
  std::chrono::milliseconds idle{90'000};
};

// What the watch reads besides the multiplexer; the defaults are the service's own.
struct SessionWatchInputs {
  std::shared_ptr<AgentMultiplexer> multiplexer;
  CheckClock* clock = nullptr;
  WatchSteps steps;
  // The sign-out registry: session name and the reason it was found signed out.
  std::function<std::vector<std::pair<std::string, std::string>>()> signed_out_sessions;
  // The engine the configuration names now, for the sign-in words of an unchanged screen.
  std::function<models::AgentHarnessKind()> configured_engine;
};
SessionWatchInputs service_session_watch_inputs();

struct WatchEnding {
  enum class Kind { report, signed_out, idle, timed_out };
  Kind kind = Kind::timed_out;
  std::shared_ptr<const nlohmann::json> report;
  // The registry's reason (signed out from the registry only).
  std::optional<std::string> reason;
  // The screen when the watch ended (signed out, idle); none when it could not be read.
  std::optional<std::string> pane;
  // An unchanged screen that asks to sign in.
  bool mentions_sign_in = false;
};

// Watches `holder`'s session every poll step, the first look one step after the start, until
// the agent's report is read from `result_file` (which is then deleted), the session is signed
// out, its screen stays the same for the idle step, or `deadline` passes (the holder then gives
// the session up, so it is left running). Every ending but the report stops the progress; the
// report does too. The file is read only below its folder, never through a link. `result_file`
// and `inputs` must outlive the watch.
boost::asio::awaitable<WatchEnding> watch_browser_check_session(
    BrowserVerifySessionGuard& holder, const std::filesystem::path& result_file,
    std::chrono::steady_clock::time_point deadline, const SessionWatchInputs& inputs);

// Ends every browser check's session, each logged with `reason`; a failure to list is no sessions.
void reap_browser_verify_sessions(AgentMultiplexer& multiplexer, std::string_view reason);
// Ends the configured vault's browser check sessions; nothing without a configured vault.
void reap_browser_verify_sessions_on_shutdown(AgentMultiplexer& multiplexer);

}  // namespace tavrin::daemon::verify
