// The creation (birth) time of a file as RFC 3339 text, a last-resort capture time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::services {

// UTC with "+00:00" (never "Z"), and a fraction of 3, 6 or 9 digits only when it is not zero:
// "2024-02-29T08:15:00.123456789+00:00". Links are followed. None when the metadata cannot be
// read or the file system keeps no creation time; nothing is logged.
std::optional<std::string> file_created_rfc3339(const std::filesystem::path& path);
// The same of the file open as `fd`.
std::optional<std::string> file_created_rfc3339(int fd);

// The text form above for a time given as seconds and nanoseconds since the epoch.
std::string file_time_rfc3339(std::int64_t unix_seconds, std::uint32_t nanos);

}  // namespace tavrin::services
