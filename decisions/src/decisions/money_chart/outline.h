// The money home's outline of a period: its rows grouped by the chosen axis ("the usual" groups
// by category, a further axis by its column), "Not yet named" on top, and the small wording
// around it. Pure; the catalogs are only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/i18n/locale.h"
#include "decisions/money_round/ledger_rows.h"

namespace tavrin::decisions {

struct MoneyAxis {
  std::string label;
  std::string field;                // "category", or the axis's slug: the ledger's extra column
  std::vector<std::string> values;  // in the axes file's order
  friend bool operator==(const MoneyAxis&, const MoneyAxis&) = default;
};

struct OutlineGroup {
  std::string name;
  std::vector<MoneyRow> rows;
  std::int64_t total_cents = 0;  // rows without an amount count 0
  bool unnamed = false;
  friend bool operator==(const OutlineGroup&, const OutlineGroup&) = default;
};

// The row's value on the axis: its category for the usual axis (no field or "category"), else
// the extra column named exactly by the field, else "".
std::string row_axis_value(const MoneyRow& row, const std::optional<std::string>& axis_field);

// The groups: the axis values that have rows in the axis's order, then the other names in byte
// order, then an empty group for an axis value only a settling row carries; unnamed rows, rows
// without a value and settling rows go to "Not yet named", placed first.
std::vector<OutlineGroup> outline_groups(const std::vector<MoneyRow>& rows,
                                         const std::optional<std::string>& axis_field,
                                         const std::vector<std::string>& axis_values,
                                         const std::vector<std::string>& settling, const UiLocale& locale);

// The unnamed rows by date, then id (stable).
std::vector<MoneyRow> unnamed_rows_by_date(const std::vector<MoneyRow>& rows);

// "the usual": grouping by category.
MoneyAxis default_money_axis(const UiLocale& locale);

// "3 actions" for a note that starts with a number or "one" to "five"; otherwise the note.
std::string ledger_actions_label(std::string_view note, const UiLocale& locale);

// The round moves by itself: "running", or "waiting-on-you" with no open question.
bool round_is_moving(const std::optional<std::string>& status, std::size_t open_questions);

}  // namespace tavrin::decisions
