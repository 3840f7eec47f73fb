/*
 * Runs the browser-automation tool to learn its debugging port, to judge who holds that port, and
 * to launch the browser. Calls start from browser_automation_command, which finds the tool and
 * sets its PATH; run_tool then runs it under a time limit and parse_browser_automation_port turns
 * the result into a reading. The port check combines that reading with an HTTP probe on loopback
 * and a scan of /proc. A port once learned is kept process-wide under a mutex, so automation_port
 * can answer without starting the tool again. These calls block, apart from the async wrapper.
 */
#include "integrations/browser_automation/browser_automation.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/error.h"
#include "base/log.h"
#include "platform/child_process.h"
#include "platform/process_usage.h"
#include "platform/program_lookup.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "utils/web/loopback_http.h"

namespace tavrin::integrations::browser_automation {
namespace {

constexpr std::string_view kLog = "tavrin::integrations::browser_automation";
constexpr std::string_view kTool = "browser-automation";
constexpr std::uint16_t kFallbackPort = 9223;

// By shell convention 126 means found but not executable and 127 not found. run_tool returns 127
// itself when the lookup fails, so both cases end as ToolMissing.
bool tool_missing_code(int code) {
  return code == 126 || code == 127;
}

std::optional<platform::ChildResult> run_tool(std::vector<std::string> args, std::chrono::milliseconds limit,
                                              platform::Stream out = platform::Stream::pipe) {
  auto command = browser_automation_command(std::move(args));
  platform::ChildResult stand_in;
  if (!command) {
    stand_in.exit_code = 127;
    return stand_in;
  }
  platform::ChildSpec spec;
  spec.argv = std::move(command->argv);
  spec.env = std::move(command->env);
  spec.out = out;
  spec.time_limit = limit;
  auto ran = platform::run_child(spec);
  if (!ran) {
    TV_WARN(kLog, "could not run {}: {}", kTool, ran.error().to_string());
    return std::nullopt;
  }
  // A run abandoned at its limit tells nothing, whatever it printed.
  if (ran->timed_out) {
    stand_in.timed_out = true;
    return stand_in;
  }
  return std::move(*ran);
}

// Any 2xx reply counts and the body is not looked at, so this tells that something answers, not
// whose browser it is.
bool endpoint_answers(std::uint16_t port, std::chrono::milliseconds limit) {
  utils::LoopbackRequest request;
  request.method = "GET";
  request.target = "/json/version";
  request.limit = limit;
  request.body_limit = 1024 * 1024;
  auto reply = utils::loopback_send(port, request);
  return reply && reply->status >= 200 && reply->status <= 299;
}

// The port the tool named last, for the sessions that drive the browser it starts.
std::mutex told_port_lock;
// Guarded by told_port_lock. Nothing here clears it; a later successful port check overwrites it.
std::optional<std::uint16_t> told_port;

void remember_port(std::uint16_t port) {
  std::lock_guard held(told_port_lock);
  told_port = port;
}

bool is_browser_program(const std::filesystem::path& exe) {
  static constexpr std::array<std::string_view, 4> kNames{"chrome", "chromium", "google-chrome",
                                                          "chromium-browser"};
  const std::string name = exe.filename().string();
  return std::ranges::find(kNames, name) != kNames.end();
}

}  // namespace

// The exit code is judged before the output: exit 1 gives port 9223 whatever was printed. With
// exit 0, "+9222\n" gives 9222, while "0", "70000" and "92 23" give the default reading, which
// callers treat as nothing learned.
AutomationPortReading parse_browser_automation_port(std::optional<int> exit_code, std::string_view output) {
  using K = AutomationPortReading::Kind;
  if (!exit_code) return {};
  if (tool_missing_code(*exit_code)) return {K::ToolMissing};
  if (*exit_code != 0) return {K::Port, kFallbackPort};
  std::string_view text = text::trim(output);
  // std::from_chars accepts no plus sign, so one is dropped here; a second fails the digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return {};
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < 1 || value > 65535) return {};
  return {K::Port, static_cast<std::uint16_t>(value)};
}

std::optional<BrowserAutomationCommand> browser_automation_command(std::vector<std::string> args) {
  // It runs outside the agents' sandbox, so neither PATH nor the app's Node.js runtime (where the
  // engines update themselves, so a round writes it) may supply it, nor the node it starts.
  auto tool = platform::find_trusted_program(kTool);
  if (!tool) return std::nullopt;
  std::string search_list;
  // The colon goes only between folders, because an empty PATH item would mean the current
  // directory.
  for (const std::filesystem::path& folder : platform::trusted_program_folders())
    search_list += (search_list.empty() ? "" : ":") + folder.string();
  std::vector<std::pair<std::string, std::string>> env{{"PATH", search_list}};
  BrowserAutomationCommand command;
  command.argv.push_back(tool->string());
  for (auto& a : args) command.argv.push_back(std::move(a));
  command.env = std::move(env);
  return command;
}

bool own_browser_on_port(std::uint16_t port) {
  const std::string wanted = fmt::format("--remote-debugging-port={}", port);
  const uid_t me = ::getuid();
  for (const int pid : platform::running_process_ids()) {
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat st {};
    // A process may end between the listing and this call; a failed stat just passes over it.
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != me) continue;
    std::error_code ec;
    // The link names the program really running, whereas a process can choose its own argv[0].
    const auto exe = std::filesystem::read_symlink(proc + "/exe", ec);
    if (ec || !is_browser_program(exe)) continue;
    const auto args = platform::process_arguments(pid);
    // The whole argument must match, so a browser on 92231 is not taken for one on 9223. The size
    // check keeps begin() + 1 valid when no arguments could be read.
    if (args.size() > 1 && std::find(args.begin() + 1, args.end(), wanted) != args.end()) return true;
  }
  return false;
}

AutomationPortState check_browser_automation_port(const BrowserAutomationLimits& limits) {
  using K = AutomationPortState::Kind;
  std::optional<std::uint16_t> port;
  // Only a run that taught nothing, such as a timeout, is tried again; a non-zero exit already
  // yields the fallback port and ends the loop.
  for (int attempt = 0; attempt < 2 && !port; ++attempt) {
    const auto ran = run_tool({"port"}, limits.port_attempt);
    const auto reading =
        ran ? parse_browser_automation_port(ran->exit_code, ran->out) : AutomationPortReading{};
    if (reading.kind == AutomationPortReading::Kind::ToolMissing) return {K::Unknown};
    if (reading.kind == AutomationPortReading::Kind::Port) port = reading.port;
  }
  if (!port) return {K::Unknown};
  remember_port(*port);
  if (endpoint_answers(*port, limits.endpoint)) {
    if (own_browser_on_port(*port)) return {K::Mine};
    return {K::Foreign, *port};
  }
  // Nothing answers here, but this user's browser was started with the port: a session's, in
  // the session's own network, where only that session reaches it.
  if (own_browser_on_port(*port)) return {K::Mine};
  // Asked last, once neither the probe nor the process scan found a browser. A timeout or failed
  // run counts as Free, like a non-zero exit.
  const auto status = run_tool({"launch", "--status"}, limits.status);
  return status && status->success() ? AutomationPortState{K::Mine} : AutomationPortState{K::Free};
}

boost::asio::awaitable<AutomationPortState> check_browser_automation_port_async(
    BrowserAutomationLimits limits) {
  // The lambda may hold limits by reference because the by-value parameter lives in the coroutine
  // frame until the wait ends.
  auto state = co_await utils::spawn_blocking_and_wait(
      [&limits]() -> Result<AutomationPortState> { return check_browser_automation_port(limits); });
  co_return state ? *state : AutomationPortState{};
}

Result<> run_browser_automation_launch(const BrowserAutomationLimits& limits) {
  auto command = browser_automation_command({"launch"});
  if (!command) return fail(ErrorKind::unavailable, "browser-automation is not installed");
  platform::ChildSpec spec;
  spec.argv = std::move(command->argv);
  spec.env = std::move(command->env);
  // Standard output is dropped, while stderr is piped so that the failure message can quote it.
  spec.out = platform::Stream::null_device;
  spec.err = platform::Stream::pipe;
  spec.time_limit = limits.launch;
  spec.poll_interval = limits.launch_poll;
  auto ran = platform::run_child(spec);
  if (!ran)
    return fail(ran.error().kind(),
                fmt::format("could not run browser-automation: {}", ran.error().to_string()));
  if (ran->timed_out)
    return fail(ErrorKind::timed_out, "browser-automation launch did not finish within 90 s");
  if (ran->exit_code == 0) return {};
  if (ran->exit_code == 127) return fail(ErrorKind::unavailable, "browser-automation is not installed");
  // No exit code means that a signal ended the child, so its number is reported instead.
  const std::string code =
      ran->exit_code ? std::to_string(*ran->exit_code) : fmt::format("signal {}", ran->signal);
  return fail(fmt::format("browser-automation launch exited {}: {}", code, text::trim(ran->err)));
}

std::optional<std::uint16_t> automation_port(const BrowserAutomationLimits& limits) {
  {
    // The lock ends with this block: remember_port takes the same non-recursive mutex below, and
    // other callers need not wait while the tool runs.
    std::lock_guard held(told_port_lock);
    if (told_port) return told_port;
  }
  if (!browser_automation_command({})) return std::nullopt;
  // One attempt only, unlike the port check; on failure nothing is remembered, so the next call
  // asks again.
  const auto ran = run_tool({"port"}, limits.port_attempt);
  const auto reading =
      ran ? parse_browser_automation_port(ran->exit_code, ran->out) : AutomationPortReading{};
  if (reading.kind != AutomationPortReading::Kind::Port) return std::nullopt;
  remember_port(reading.port);
  return reading.port;
}

std::optional<std::vector<std::string>> browser_automation_launch_argv(
    const BrowserAutomationLimits& limits) {
  auto command = browser_automation_command({"launch"});
  if (!command) return std::nullopt;
  // For a caller that starts the launch itself: env sets the PATH and timeout enforces the limit
  // that ChildSpec carries elsewhere.
  std::vector<std::string> argv = {"/usr/bin/env"};
  for (const auto& [name, value] : command->env) argv.push_back(name + "=" + value);
  // Rounded up, so 1500 ms becomes 2. Rounding down would turn 500 ms into 0, which timeout takes
  // as no limit.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits.launch).count();
  argv.insert(argv.end(), {"/usr/bin/timeout", std::to_string(seconds)});
  argv.insert(argv.end(), command->argv.begin(), command->argv.end());
  return argv;
}

}  // namespace tavrin::integrations::browser_automation
