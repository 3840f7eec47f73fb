// Reading the port file "daemon.port" in the per-vault cache folder, where the running service
// records the port it bound. Kept below the service layer so that workers writing links to the
// local HTTP server can read it; writing and removing the file belong to the service
// (daemon/discovery/port_file.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tavrin::services {

inline constexpr std::string_view kPortFileName = "daemon.port";

// <per-vault cache folder>/daemon.port.
std::filesystem::path daemon_port_file_path();

// A port file's bytes: UTF-8, trimmed of white space, an unsigned 16-bit decimal with an
// optional leading "+". Anything else is none.
std::optional<std::uint16_t> parse_port_text(std::string_view bytes);

// The port named by the file at `path`; none on any read or parse failure.
std::optional<std::uint16_t> read_port_file(const std::filesystem::path& path);
std::optional<std::uint16_t> read_daemon_port();

}  // namespace tavrin::services
