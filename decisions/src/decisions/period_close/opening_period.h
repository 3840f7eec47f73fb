// Which bookkeeping period to start next, and how the period view proposes it: the period that
// just ended, one that ended and was never started, or the current one with the days it has
// left. Pure: the caller passes today's date and the keys of the periods that have a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "time/civil.h"

namespace tavrin::decisions {

enum class PeriodGranularity { month, quarter, year };

// A year when four characters read as a number; a quarter when it holds "-Q"; else a month.
PeriodGranularity period_key_granularity(std::string_view key);

// "2026-05", "2026-Q2" or "2026" for the period holding the date.
std::string period_key_for_date(const timefmt::Date& date, PeriodGranularity granularity);

// The key of the period before the one holding the date; none for a date that does not exist.
std::optional<std::string> previous_period_key(const timefmt::Date& date, PeriodGranularity granularity);

struct OpeningPeriod {
  enum class Kind { just_ended, not_started, closes };
  Kind kind = Kind::just_ended;
  std::string key;
  std::int64_t days = 0;  // for `closes`: whole days until the period's last day
  friend bool operator==(const OpeningPeriod&, const OpeningPeriod&) = default;
};

// None when today is not a date that exists.
std::optional<OpeningPeriod> opening_period(const timefmt::Date& today,
                                            const std::vector<std::string>& known_keys);

// "April has just ended, so I'd start there. …", "May closes in 17 days. …".
std::string opening_period_line(const OpeningPeriod& period);

// "Start April".
std::string start_period_label(const OpeningPeriod& period);

}  // namespace tavrin::decisions
