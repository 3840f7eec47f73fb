// The port file "daemon.port" in the per-vault cache folder: the running service writes the
// port it bound there, and every client on this machine reads it to find the service. The file
// alone is never trusted; discovery (daemon/discovery/discovery.h) probes the port first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "services/daemon_port_file.h"

namespace tavrin::daemon {

// Reading the file lives with the services (workers read it too).
using services::daemon_port_file_path;
using services::kPortFileName;
using services::parse_port_text;
using services::read_daemon_port;
using services::read_port_file;

// Creates or truncates the file and writes exactly the port's digits (no line end). A plain
// write: readers take a momentarily empty file as no port. Returns the file-system error.
Result<> write_port_file(const std::filesystem::path& path, std::uint16_t port);
Result<> write_daemon_port_file(std::uint16_t port);

// Deletes the file unless it names a port other than `own_port` (a newer service owns the
// vault then, and an info line says so). A missing or unreadable file is deleted or left
// silently; delete errors are ignored.
void remove_port_file(const std::filesystem::path& path, std::uint16_t own_port);
void remove_daemon_port_file(std::uint16_t own_port);

}  // namespace tavrin::daemon
