// Usage-limit notices on an agent's screen and the reset time they name ("try again at 3:05 PM",
// "resets 3pm"), read as a moment in the machine's zone. Pure: the caller passes the current
// instant and the zone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "time/strptime.h"
#include "time/time_zone.h"

namespace tavrin::decisions {

struct UsageLimitNotice {
  std::string message;                               // as shown on screen
  std::optional<timefmt::OffsetDateTime> resets_at;  // local wall time and offset; none when unread
  bool operator==(const UsageLimitNotice&) const = default;
};

// The next moment, after `now` to the second, at which `zone`'s clock shows the first am/pm time
// after "reset" in `text` ("resets 3:05pm", "resets 12am"). None without one, for minutes above
// 59, or when that wall time falls in a clock change's gap or fold. Zone names printed beside the
// time are ignored.
std::optional<timefmt::OffsetDateTime> parse_reset_time(std::string_view text, timefmt::Instant now,
                                                        const timefmt::TimeZone& zone);

// Claude Code's notice: the lowest of the last 40 lines holding "hit your" or "reached your",
// "limit" and "reset" (case ignored), trimmed; its reset time by parse_reset_time.
std::optional<UsageLimitNotice> claude_usage_limit(std::string_view screen, timefmt::Instant now,
                                                   const timefmt::TimeZone& zone);

// The Codex CLI's notice: the lowest of the last 40 lines holding "hit your usage limit" or "usage
// limit reached" but not "claude", with up to three lines below it (to a blank line or the "›"
// prompt), joined by blanks. The reset time comes only from "try again at <h:mm> am|pm".
std::optional<UsageLimitNotice> codex_usage_limit(std::string_view screen, timefmt::Instant now,
                                                  const timefmt::TimeZone& zone);

// The reset phrase for a person: what follows the first of "try again at ", "resets at ",
// "resets " that occurs (case ignored), up to a line end, "|" or "·", trimmed of trailing "."
// and blanks; none when empty or without a digit.
std::optional<std::string> reset_phrase(std::string_view text);

}  // namespace tavrin::decisions
