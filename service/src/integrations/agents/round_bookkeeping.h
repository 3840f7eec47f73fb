// What the routes and the round logic ask about round sessions without owning them: the name
// beginnings of a cadence's sessions, which live session is the round of a cadence, period and
// map, ending a round that signalled completion, and the rounds' progress as plain text.
//
// The other readers live with their tables: `session_finished_check` and
// `list_completed_sessions` (completed_sessions.h), `current_vault_session_tag`
// (tmux_program.h), and the sweeper's `usage_limited_sessions`, `signed_out_sessions` and
// `session_moved_at` (sweeper/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {
struct MapScanSession;
}

namespace tavrin::integrations::agents {

// "qbl-dreamer-<name>-" then "tv-dreamer-<name>-" for the cadence as session names carry it
// ("_" read as "-", letters lower-cased, "map-scan" as "growth-round") and then for its older
// names ("map-scan" for "growth-round"), without repeats.
std::vector<std::string> cadence_session_prefixes(std::string_view cadence);

// The first of `names` that is a round of `cadence` (case and "_" ignored, "map-scan" read as
// "growth-round") with the same map (both absent or equal) and, when both name one, the same
// period; none when no name is.
std::optional<std::string> match_round_session(std::vector<std::string> names, std::string_view cadence,
                                               const std::optional<std::string>& period,
                                               const std::optional<std::string>& map);

// The round said it is done: recorded as "signalled", then the session is ended two seconds
// later on a thread of its own (only this vault's sessions) and its completion marker removed.
void reap_signalled_round(const std::string& session);

// "%Y-%m-%d %H:%M:%S %z" in the machine's zone; the number itself when out of the calendar's range.
std::string local_time_text(std::int64_t seconds);

// The "Progress" section of a bug report: each live round with its times, what it does now and
// its last messages; "Nothing is running." without rounds.
std::string render_rounds_progress_text(const std::vector<decisions::MapScanSession>& rows);

}  // namespace tavrin::integrations::agents
