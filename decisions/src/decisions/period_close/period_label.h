// How the bookkeeping side names a period ("May 2026", "Q2 2026", "2026") and reads the state
// word of a period-close run. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// "2026", "Q2 2026" (also from "2026-q2"), "May 2026" or with `month_only` "May"; any other text
// trimmed, a blank one unchanged.
std::string period_display_label(std::string_view period, bool month_only);

// The numbers are what callers compare.
enum class CloseRunStatus { in_progress = 0, review = 1, sent = 2, done = 3 };

// "review", "sent" or "done" in any case (not trimmed); anything else is in progress.
CloseRunStatus parse_close_run_status(const std::optional<std::string>& status);

}  // namespace tavrin::decisions
