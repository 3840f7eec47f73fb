// Reads RFC 3339 date-times with an offset ("2024-05-01T10:00:00.5+02:00") as instants.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin::services::vault {

struct Instant {
  std::int64_t seconds = 0;  // since the Unix epoch, UTC
  std::int32_t nanos = 0;
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// The instant, or none when the text is not an RFC 3339 date-time with an offset. The date and
// time may be separated by 'T', 't' or a blank; the offset is 'Z', 'z' or +HH:MM / -HH:MM.
std::optional<Instant> parse_rfc3339(std::string_view text);

}  // namespace tavrin::services::vault
