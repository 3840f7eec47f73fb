// Starting or adopting the background service of the current vault: a service already
// answering for this vault is adopted (unless it is another build, which is replaced); else the
// service executable beside this one is started as a child ("quobeld daemon", its output in
// daemon.log, TV_CONFIG_DIR=<vault>/.quobel, a session of its own) and awaited up to 30 s.
// Blocking; callers keep concurrent starts apart with the owned record's restart lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "desktop/stage.h"

namespace tavrin::desktop {

class Owned;

// Whether the service's commit and this build's are the same build: both trimmed; an empty or
// "unknown" side matches; else the shorter length's prefixes compared ignoring ASCII case.
bool same_build(std::string_view ours, std::string_view theirs);

// Whether the service's /status reply names `vault` as its vault (its `vault_path`).
bool status_names_vault(std::string_view status_json, const std::filesystem::path& vault);

// The service executable: the file $KOVRIX_DAEMON names when it is set (each use logged under
// "daemon"; "KOVRIX_DAEMON is not a file: {path}" when it names none), else "quobeld", then
// "tavrin-daemon" beside this program; else the missing-install text for quobeld there.
Result<std::filesystem::path> locate_daemon_executable();

// Moves daemon.log aside to daemon.log.old when it is over `limit` bytes (logged under "log").
void roll_daemon_log(const std::filesystem::path& logs, std::uintmax_t limit = 33554432);

// Says in the daemon log, once for each port and reason, that the program listening on the port
// daemon.port names is not the person's (client::check_loopback_listener): a round that took the
// port of a service that was killed, say. Nothing of the person's goes to it, and it is never
// adopted; a start goes on to start this vault's own. Nothing is said about a port nobody holds.
void report_port_stranger(std::uint16_t port);

// The whole start or adoption; the stage snapshot on success, else the error text.
Result<Stage> start_or_adopt_daemon(Owned& owned);

}  // namespace tavrin::desktop
