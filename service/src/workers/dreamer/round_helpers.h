// Small helpers of the code that decides when rounds start: a memory of recent starts (so one
// round is not started twice within a quarter of an hour), a log line written only when it
// changes, question-card tests, and whether a round of a cadence is still live.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "time/civil.h"

namespace tavrin::workers {

// Whether `key` was marked less than 900 seconds ago.
bool recently_started(const std::string& key);
bool recently_started_at(const std::string& key, std::chrono::steady_clock::time_point now);
// Marks `key` as started now.
void mark_started(const std::string& key);
void mark_started_at(const std::string& key, std::chrono::steady_clock::time_point now);

// Logs `text` at INFO unless it is the text this was last given.
void log_when_changed(const std::string& text);

// The value of the first frontmatter line "<key>: value" (lines as they stand, so an indented
// key is not found), trimmed and without surrounding double quotes.
std::optional<std::string> card_field(std::string_view card, std::string_view key);

// An open card asked more than a minute before `now`; false when either field is missing or
// unreadable.
bool card_open_over_a_minute(std::string_view card, timefmt::Instant now);

// A growth-round (or map-scan) question that is open, or answered and not yet picked up;
// never a favour card.
bool is_live_growth_card(std::string_view card);

// Whether one of `sessions` is a round of `cadence` (by its name beginnings) that has not
// finished.
bool cadence_round_live(const std::vector<std::string>& sessions, std::string_view cadence);

}  // namespace tavrin::workers
