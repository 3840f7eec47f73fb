// Reading an RFC 3339 timestamp with seconds and a zone ("2026-03-01T09:30:00.250+01:00") as
// whole Unix seconds, the way agent transcripts stamp their lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin::integrations::agents {

// The UTC Unix seconds of "YYYY-MM-DDTHH:MM:SS", an optional fraction (ignored), then "Z" or
// "+HH:MM" / "-HH:MM"; the text is trimmed first. Nothing for any other form or for a date or
// time that does not exist.
std::optional<std::int64_t> timestamp_to_unix_seconds(std::string_view text);

}  // namespace tavrin::integrations::agents
