// The period texts of the money books and screens: a month "2026-05", a quarter "2026-Q2", a
// year "2026" or a rolling window "12m-2026-05" (twelve months up to May 2026), their kinds,
// the periods offered for the files the round wrote, and the label a screen shows. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/i18n/locale.h"

namespace tavrin::decisions {

struct PeriodKind {
  enum class Kind { month, quarter, year, rolling, other };
  Kind kind = Kind::other;
  int months = 0;  // 2 to 36 for `rolling`, else 0
  friend bool operator==(const PeriodKind&, const PeriodKind&) = default;
};

// Tested in order: four characters that read as a number are a year; seven with "-" fifth and
// numbers around it a month (not range-checked); seven with "-Q" after a number a quarter; then
// a rolling window; else other.
PeriodKind period_kind(std::string_view text);

// (N, end month) of "Nm-YYYY-MM" with N from 2 to 36 and a month after the first "m-".
std::optional<std::pair<int, std::string>> parse_rolling_period(std::string_view text);

bool is_not_rolling_period(std::string_view text);

// The first rolling period of the list other than `except` (any when there is no exception).
std::optional<std::string> next_other_rolling_period(const std::vector<std::string>& texts,
                                                     const std::optional<std::string>& except);

// The texts of the kind, in list order; rolling windows match only with the same length and
// `other` matches nothing.
std::vector<std::string> periods_of_same_kind(const std::vector<std::string>& texts, const PeriodKind& kind);

// "March 2026", "Q2 2026", "12 months to March 2026"; a year or any other text unchanged.
// Months below 1 or unreadable count as January, above 12 as December.
std::string english_period_label(std::string_view period);

// The "YYYY-MM" months a period covers; empty for a text of no period kind.
std::vector<std::string> months_of_period(std::string_view period);

// The label of a period in the locale: a month by the language's month-and-year pattern, a
// rolling window as "12 months to Mai 2026", anything else by english_period_label.
std::string money_period_label(std::string_view period, const UiLocale& locale);

// The periods of the round's files ("<period>.md"): rolling windows longest first (the latest
// end of each length), then months, quarters and years, each newest first.
std::vector<std::string> offered_periods(const std::vector<std::string>& file_names);

}  // namespace tavrin::decisions
