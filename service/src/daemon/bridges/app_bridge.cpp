#include "daemon/bridges/app_bridge.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdlib>

#include "base/log.h"
#include "codec/json_read.h"
#include "daemon/discovery/discovery.h"
#include "daemon/discovery/port_file.h"
#include "platform/host.h"
#include "services/vault_cache_dir.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"
#include "utils/web/loopback_http.h"

namespace tavrin::daemon {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kLog = "tavrin::daemon::app_bridge";
constexpr std::string_view kAppBundleName = "Quobel.app";
constexpr auto kRestartLimit = std::chrono::seconds(5);
constexpr auto kAppStartLimit = std::chrono::seconds(40);
constexpr auto kPollEvery = std::chrono::milliseconds(300);
constexpr auto kRescanLimit = std::chrono::seconds(35);
constexpr std::string_view kNoBundle =
    "No installed app bundle found in /Applications or ~/Applications, and no running app to restart — "
    "install "
    "the app (and grant it Photos access once) so PhotoKit exports can run.";

bool config_dir_overridden() {
  return utils::service_folders().config_dir_overridden();
}

boost::asio::awaitable<bool> ask_app_to_restart_daemon() {
  const std::uint16_t port = read_port_file(services::vault_cache_dir() / kIntrospectionPortFileName)
                                 .value_or(kDefaultIntrospectionPort);
  auto reply = co_await utils::spawn_blocking_and_wait([&port] {
    return utils::loopback_request(port, "POST", "/action", std::string(R"({"action":"restart-daemon"})"),
                                   kRestartLimit);
  });
  co_return reply && reply->status >= 200 && reply->status <= 299;
}

// Opening the application hidden needs the bundle launcher of the desktop system that has such
// bundles; Linux has none (and its `open`, where present, is another program).
Result<> open_app_hidden(const fs::path&) {
  return fail(Error("the desktop application cannot be opened hidden on this system")
                  .context("Failed to launch app via `open`"));
}

// The port of daemon.port when it serves this vault.
boost::asio::awaitable<std::optional<std::uint16_t>> running_daemon_port() {
  auto found = co_await find_running_daemon();
  if (!found) co_return std::nullopt;
  co_return found->first;
}

boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds delay) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  co_await timer.async_wait(boost::asio::use_awaitable);
}
}  // namespace

boost::asio::awaitable<Result<std::uint16_t>> launch_app_for_photokit_daemon() {
  if (auto port = co_await running_daemon_port()) co_return *port;
  if (auto stale = read_daemon_port()) remove_daemon_port_file(*stale);

  if (co_await ask_app_to_restart_daemon()) {
    TV_INFO(kLog, "Asked running app to restart its daemon via IntrospectionServer");
  } else {
    auto bundle = find_installed_app_bundle();
    if (!bundle) co_return fail(std::string(kNoBundle));
    TV_INFO(kLog, "Launching {} (hidden) for PhotoKit-capable daemon", bundle->string());
    if (auto opened = open_app_hidden(*bundle); !opened) co_return std::unexpected(opened.error());
  }

  const auto start = std::chrono::steady_clock::now();
  while (true) {
    if (std::chrono::steady_clock::now() - start > kAppStartLimit) {
      co_return fail(fmt::format("App launched but no daemon came up within {}s", kAppStartLimit.count()));
    }
    if (auto port = co_await running_daemon_port()) {
      TV_INFO(kLog, "PhotoKit-capable daemon ready on port {}", *port);
      co_return *port;
    }
    co_await sleep_for(kPollEvery);
  }
}

void apply_rescan_answer(VoiceMemosRescanOutcome& outcome, unsigned status, std::string_view reason,
                         std::string_view body) {
  if (status == 404) return;  // a service without the route
  if (status < 200 || status > 299) {
    outcome.error = fmt::format("the Voice Memos rescan answered HTTP {} {}", status, reason);
    return;
  }
  auto json = codec::parse_json(body);
  if (json && json->is_object()) {
    auto ran = json->find("ran");
    if (ran != json->end() && ran->is_boolean() && !ran->get<bool>()) return;
    auto completed = json->find("completed");
    if (completed != json->end() && completed->is_boolean() && completed->get<bool>()) {
      outcome.completed = true;
      return;
    }
  }
  outcome.error = "a Voice Memos scan was started but had not finished after 30 s";
}

boost::asio::awaitable<VoiceMemosRescanOutcome> request_voice_memos_rescan() {
  VoiceMemosRescanOutcome outcome;
  std::optional<std::uint16_t> port;
  if (auto found = co_await running_daemon_port())
    port = found;
  else if (co_await probe_daemon_status(kDefaultDaemonPort))
    port = kDefaultDaemonPort;

  if (!port) {
    if (installed_app_available()) {
      auto launched = co_await launch_app_for_photokit_daemon();
      if (!launched) {
        outcome.unavailable = launched.error().outermost();
        co_return outcome;
      }
      port = *launched;
      outcome.used_app = true;
    } else {
      outcome.unavailable =
          config_dir_overridden()
              ? "this vault is not the app's primary vault, so opening the app would not start it"
              : "the app is not installed in /Applications or ~/Applications";
      co_return outcome;
    }
  }

  const std::uint16_t target = *port;
  auto reply = co_await utils::spawn_blocking_and_wait([&target] {
    return utils::loopback_request(target, "POST", "/voice-memos/rescan", std::nullopt, kRescanLimit);
  });
  if (!reply) {
    outcome.error = fmt::format("the Voice Memos rescan failed ({})", reply.error().to_string());
    co_return outcome;
  }
  apply_rescan_answer(outcome, reply->status, reply->reason, reply->body);
  co_return outcome;
}

Result<fs::path> daemon_binary_path() {
  std::error_code ec;
  fs::path exe = platform::current_executable_path(ec);
  if (ec) return fail(Error(ec.message()).context("Failed to get current executable path"));
  if (!fs::exists(exe, ec)) return fail("Could not find daemon binary");
  return exe;
}

bool installed_app_available() {
  return !config_dir_overridden() && find_installed_app_bundle().has_value();
}

std::optional<fs::path> find_installed_app_bundle() {
  std::vector<fs::path> places{fs::path("/Applications") / kAppBundleName};
  if (auto home = utils::daemon_home_dir()) places.push_back(*home / "Applications" / kAppBundleName);
  for (const auto& place : places) {
    std::error_code ec;
    if (fs::exists(place, ec)) return place;
  }
  return std::nullopt;
}

}  // namespace tavrin::daemon
