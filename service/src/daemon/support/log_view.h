// The reply of GET /logs: the ends of the desktop application's log and of the service's log,
// for the log view. It only reads and never fails: a missing or unreadable log carries its
// notice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::daemon::support {

inline constexpr std::uint64_t kDefaultLogLines = 200;
inline constexpr std::uint64_t kFewestLogLines = 10;
inline constexpr std::uint64_t kMostLogLines = 5000;

// The lines wanted from each log: 200 when none were asked for, else the request within
// 10..5000.
std::uint64_t log_lines_wanted(std::optional<std::uint64_t> requested);

// {"path", "tail", "total_lines"} of the log at `file`, its last `n` lines; `total_lines` is
// null when the file is missing or unreadable.
nlohmann::json log_view_entry(const std::filesystem::path& file, std::uint64_t n);

// {"app_log", "daemon_log", "lines_requested", "ok": true}, keys in byte order.
nlohmann::json log_view_reply(std::optional<std::uint64_t> requested);

}  // namespace tavrin::daemon::support
