// Whether a reviewed card may leave the vault now: it carries a review of its present words,
// at most a day old, that found nothing doubtful or whose doubts the person approved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// A time stamp "YYYY-MM-DDTHH:MM" as minutes since 1970-01-01T00:00; none when it does not
// read (a date that does not read, hours above 23, minutes from 60, no "T" or ":").
std::optional<std::int64_t> stamp_minutes(std::string_view stamp);

// None when the card `text` is ready to leave the vault at `now` (a time stamp), else the
// reason, for the person or the agent.
std::optional<std::string> review_gate(std::string_view text, std::string_view now);

}  // namespace tavrin::decisions
