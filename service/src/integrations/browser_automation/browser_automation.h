// Who owns the browser that answers on the automation port. On a machine shared by several
// accounts, another account's automation browser may already listen there, and whatever an agent
// did would then happen in that other person's browser.
//
// The `browser-automation` tool (an npm package) is run from an argv with our own search list
// (the app's Node.js runtime first) and environment; nothing goes through a shell. Blocking: call
// these from a thread that may wait (the blocking pool).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavrin::integrations::browser_automation {

struct AutomationPortState {
  enum class Kind { Free, Mine, Foreign, Unknown };
  Kind kind = Kind::Unknown;
  // The port that answered (Foreign only).
  std::uint16_t port = 0;
  bool operator==(const AutomationPortState&) const = default;
};

struct AutomationPortReading {
  enum class Kind { Port, ToolMissing, Unknown };
  Kind kind = Kind::Unknown;
  std::uint16_t port = 0;
  bool operator==(const AutomationPortReading&) const = default;
};

// What `browser-automation port` told: no exit code is unknown; 126 or 127 the tool missing;
// another non-zero code the tool's fallback port 9223; 0 the trimmed output as a decimal of 1 to
// 65535 with an optional leading "+", else unknown.
AutomationPortReading parse_browser_automation_port(std::optional<int> exit_code, std::string_view output);

struct BrowserAutomationCommand {
  std::vector<std::string> argv;
  // Set over the inherited environment: PATH of the system's program folders only.
  std::vector<std::pair<std::string, std::string>> env;
};

// `browser-automation` with `args`, from the system's program folders only
// (platform::find_trusted_program): it runs outside the agents' sandbox. None when it is not there.
std::optional<BrowserAutomationCommand> browser_automation_command(std::vector<std::string> args);

// The time limits of the steps; tests shorten them.
struct BrowserAutomationLimits {
  std::chrono::milliseconds port_attempt{15'000};
  std::chrono::milliseconds endpoint{5'000};
  std::chrono::milliseconds status{15'000};
  std::chrono::milliseconds launch{90'000};
  std::chrono::milliseconds launch_poll{500};
};

// True when a process of this user whose program is chrome, chromium, google-chrome or
// chromium-browser has one argument that is exactly "--remote-debugging-port=<port>".
bool own_browser_on_port(std::uint16_t port);

// Never fails: every problem reads as Unknown, Free or Foreign. A browser of this user's started
// with the port is Mine also where nothing answers on it here: a session's, in its own network.
AutomationPortState check_browser_automation_port(const BrowserAutomationLimits& limits = {});

// The port the tool names (asked once, or known from the last check), for the sessions whose own
// programs drive the browser on it; none when the tool is not there or names none.
std::optional<std::uint16_t> automation_port(const BrowserAutomationLimits& limits = {});
// The same on the blocking pool, for callers on the runtime; a job the pool drops reads Unknown.
boost::asio::awaitable<AutomationPortState> check_browser_automation_port_async(
    BrowserAutomationLimits limits = {});

// Runs `browser-automation launch`; an error text when it cannot be run, fails or outlasts its
// limit (ended with everything it started).
Result<> run_browser_automation_launch(const BrowserAutomationLimits& limits = {});

// The same launch as a command for a round's session to run first, inside its own sandbox and
// network, so that the browser's file:// and its DevTools port see only what the round sees:
// `/usr/bin/env PATH=<the system's program folders> /usr/bin/timeout <limit> <tool> launch`.
// None when the tool is not there.
std::optional<std::vector<std::string>> browser_automation_launch_argv(
    const BrowserAutomationLimits& limits = {});

}  // namespace tavrin::integrations::browser_automation
