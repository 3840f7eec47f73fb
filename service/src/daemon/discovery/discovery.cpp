#include "daemon/discovery/discovery.h"

#include <chrono>
#include <vector>

#include "base/log.h"
#include "client/service_listener.h"
#include "codec/debug_text.h"
#include "daemon/discovery/port_file.h"
#include "services/config_service.h"
#include "utils/async/blocking_bridge.h"
#include "utils/web/loopback_http.h"

namespace tavrin::daemon {

namespace {
constexpr std::string_view kLog = "tavrin::daemon::discovery";
constexpr std::chrono::seconds kProbeLimit{5};

std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// The status record on `port`, whatever vault it serves; none on any failure. A listener known
// not to be the person's is not asked: a round that bound the port of a service that was killed
// would otherwise pass for the service, and keep a new one from starting.
std::optional<DaemonStatus> fetch_status(std::uint16_t port) {
  if (auto stranger = client::known_stranger_on_port(port)) {
    TV_WARN(kLog, "The program listening on port {} is not taken for a service: {}", port, *stranger);
    return std::nullopt;
  }
  auto reply = utils::loopback_request(port, "GET", "/status", std::nullopt, kProbeLimit);
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  auto status = read_daemon_status(reply->body);
  if (!status) return std::nullopt;
  return std::move(*status);
}

enum class MismatchText { with_account_hint, plain };

bool serves_our_vault(std::uint16_t port, const DaemonStatus& status, const std::optional<std::string>& ours,
                      MismatchText text) {
  if (same_path_ignoring_trailing_slash(status.vault_path, ours)) return true;
  if (text == MismatchText::with_account_hint) {
    TV_WARN(kLog,
            "Daemon on port {} serves {}, not this process's vault {} (another macOS account's app, or "
            "another vault) — not using it",
            port, codec::debug_option(status.vault_path), codec::debug_option(ours));
  } else {
    TV_WARN(kLog, "Daemon on port {} serves {}, not this process's vault {} — not using it", port,
            codec::debug_option(status.vault_path), codec::debug_option(ours));
  }
  return false;
}
}  // namespace

std::optional<std::string> configured_vault_path() {
  auto config = services::load_app_config();
  if (!config || config->tavrin_path.empty()) return std::nullopt;
  return config->tavrin_path;
}

bool same_path_ignoring_trailing_slash(const std::optional<std::string>& theirs,
                                       const std::optional<std::string>& ours) {
  // A service that does not say which vault it serves is not trusted with this vault's work.
  if (!ours || !theirs) return false;
  return without_trailing_slashes(*theirs) == without_trailing_slashes(*ours);
}

std::optional<DaemonStatus> probe_status_blocking(std::uint16_t port,
                                                  const std::optional<std::string>& ours) {
  auto status = fetch_status(port);
  if (!status || !serves_our_vault(port, *status, ours, MismatchText::with_account_hint)) return std::nullopt;
  return status;
}

std::optional<std::uint16_t> first_daemon_port_of(std::span<const std::uint16_t> candidates,
                                                  const std::optional<std::string>& ours) {
  for (std::uint16_t port : candidates) {
    auto status = fetch_status(port);
    if (status && serves_our_vault(port, *status, ours, MismatchText::plain)) return port;
  }
  return std::nullopt;
}

boost::asio::awaitable<std::optional<DaemonStatus>> probe_daemon_status(std::uint16_t port) {
  auto probed = co_await utils::spawn_blocking_and_wait([&port]() -> Result<std::optional<DaemonStatus>> {
    return probe_status_blocking(port, configured_vault_path());
  });
  if (!probed) co_return std::nullopt;
  co_return std::move(*probed);
}

boost::asio::awaitable<std::optional<std::pair<std::uint16_t, DaemonStatus>>> find_running_daemon() {
  auto port = read_daemon_port();
  if (!port) co_return std::nullopt;
  auto status = co_await probe_daemon_status(*port);
  if (!status) co_return std::nullopt;
  co_return std::make_pair(*port, std::move(*status));
}

std::optional<std::uint16_t> find_running_daemon_port_blocking() {
  const auto ours = configured_vault_path();
  std::vector<std::uint16_t> candidates;
  if (auto port = read_daemon_port()) candidates.push_back(*port);
  if (candidates.empty() || candidates.front() != kDefaultDaemonPort)
    candidates.push_back(kDefaultDaemonPort);
  return first_daemon_port_of(candidates, ours);
}

}  // namespace tavrin::daemon
