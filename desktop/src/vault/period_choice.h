// Which period of a set of books a window opens on, and where the period arrows lead: both are
// decided from the period-close runs the index holds, never from the calendar. Pure, so every
// rule can be tried without an index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/books.h"

namespace tavrin::desktop::vault {

struct OpeningChoice {
  std::string period;
  // False only when there were no runs and the fallback was answered.
  bool established = false;
};

// `chosen` (stripped of Unicode white space) when some run has exactly that period; else the
// latest run not exactly "done" (greatest `updated_at` by bytes, a missing one as "", then the
// greater period, then the earlier in the list); else the latest run of all by the same order;
// else `fallback` unchanged, not established.
OpeningChoice choose_opening_period(const std::vector<PeriodCloseRun>& runs,
                                    const std::optional<std::string>& chosen, std::string_view fallback);

// The arrows step only between periods of one kind: a year is four characters reading as a whole
// number ("2025", also "+123"); a quarter holds "-Q"; months and everything else are `other`.
enum class PeriodKind { year, quarter, other };
PeriodKind period_kind(std::string_view period);

struct PeriodSteps {
  std::optional<std::string> back, forward;
};

// The nearest run periods (stripped, of the same kind, other than the current one) below and
// above `period` (stripped) in byte order; both none for a blank `period`.
PeriodSteps period_steps(const std::vector<std::string>& run_periods, std::string_view period);

// {"period","established"}.
std::string opening_choice_json(const OpeningChoice& choice);

// {"label","back","forward","known_count"} in that order; the label is the display label of
// `period` as given, months with their year.
std::string stepper_json(std::string_view period, const PeriodSteps& steps, std::uint64_t known_count);

}  // namespace tavrin::desktop::vault
