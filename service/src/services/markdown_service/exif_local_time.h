// Turning an EXIF local date-time and its optional offset tag into RFC 3339 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::services {

// "YYYY:MM:DD hh:mm:ss" (or with hyphens in the date), trimmed, read as wall-clock time at the
// offset of `offset_text` (such as "+02:00") when that forms a valid offset, else at
// `default_offset_seconds` east of UTC. Gives "2023-05-01T10:20:30+02:00" (never "Z"), or none
// when the date does not read or lies in 1970 or earlier.
std::optional<std::string> exif_local_time_to_rfc3339(std::string_view date_text,
                                                      std::optional<std::string_view> offset_text,
                                                      std::int32_t default_offset_seconds);

// The machine's local zone offset now, in seconds east of UTC (0 when it cannot be found).
std::int32_t current_local_offset_seconds();

}  // namespace tavrin::services
