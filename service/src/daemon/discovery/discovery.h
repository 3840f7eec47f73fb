// Finding the running service of this process's vault. A port (from daemon.port, or the
// edition's default) is used only after GET /status on it answers 2xx with a status record
// whose `vault_path` is this process's vault: another vault's service, or another user's, on
// the same machine is never taken for ours, nor is a listener known not to be the person's (one
// in an agents' sandbox, see client::known_stranger_on_port).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "daemon/status/daemon_status.h"

namespace tavrin::daemon {

inline constexpr std::uint16_t kDefaultDaemonPort = 21440;

// The configuration's non-empty `tavrin_path`; none when it is empty or the configuration
// cannot be loaded.
std::optional<std::string> configured_vault_path();

// False when either is absent (a service that does not say which vault it serves is never
// used); else the texts with every trailing "/" removed compared byte for byte.
bool same_path_ignoring_trailing_slash(const std::optional<std::string>& theirs,
                                       const std::optional<std::string>& ours);

// GET /status on 127.0.0.1:`port` (5 s in total), accepted only for the vault `ours`. A
// mismatch logs a warning; every other failure gives none silently.
std::optional<DaemonStatus> probe_status_blocking(std::uint16_t port, const std::optional<std::string>& ours);

// The first of `candidates` whose /status is a service of `ours`, tried in order.
std::optional<std::uint16_t> first_daemon_port_of(std::span<const std::uint16_t> candidates,
                                                  const std::optional<std::string>& ours);

// probe_status_blocking for this process's configured vault, on the blocking pool.
boost::asio::awaitable<std::optional<DaemonStatus>> probe_daemon_status(std::uint16_t port);

// The port of daemon.port and its status, when that port serves this vault; nothing else is
// tried and nothing is removed.
boost::asio::awaitable<std::optional<std::pair<std::uint16_t, DaemonStatus>>> find_running_daemon();

// Blocking form for code off the runtime: daemon.port's port, then 21440 (once).
std::optional<std::uint16_t> find_running_daemon_port_blocking();

}  // namespace tavrin::daemon
