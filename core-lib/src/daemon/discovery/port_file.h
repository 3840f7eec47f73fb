// The port file "daemon.port" in the per-vault cache folder: the running service writes the
// port it bound there, and every client on this machine reads it to find the service. The file
// alone is never trusted; discovery (daemon/discovery/discovery.h) probes the port first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace tavrin::daemon {

inline constexpr std::string_view kPortFileName = "daemon.port";

// <per-vault cache folder>/daemon.port.
std::filesystem::path daemon_port_file_path();

// A port file's bytes: UTF-8, trimmed of white space, an unsigned 16-bit decimal with an
// optional leading "+". Anything else is none.
std::optional<std::uint16_t> parse_port_text(std::string_view bytes);

// The port named by the file at `path`; none on any read or parse failure.
std::optional<std::uint16_t> read_port_file(const std::filesystem::path& path);
std::optional<std::uint16_t> read_daemon_port();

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
