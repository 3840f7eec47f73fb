/*
 * Sorts a period's ledger rows into named groups with totals and supplies the small texts and
 * checks around them. outline_groups asks row_axis_value for each row's value, then builds its
 * list in passes whose order decides what is shown: axis values with rows, other names, empty
 * groups, and last the unnamed group, put at the front. Rows are copied into the groups, so the
 * caller's list stays as it was. Fixed words come from the text catalog in the given locale.
 */
#include "decisions/money_chart/outline.h"

#include <algorithm>
#include <array>
#include <map>

#include "decisions/i18n/plural_text.h"
#include "decisions/other_editions/naf_records/record_words.h"
#include "text/case.h"

namespace tavrin::decisions {
namespace {

OutlineGroup group_of(std::string name, std::vector<MoneyRow> rows, bool unnamed) {
  std::int64_t total = 0;
  // The sum has to be taken before rows is moved into the result below.
  for (const MoneyRow& row : rows) total += row.amount_cents.value_or(0);
  return {std::move(name), std::move(rows), total, unnamed};
}

bool listed(const std::vector<std::string>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

}  // namespace

std::string row_axis_value(const MoneyRow& row, const std::optional<std::string>& axis_field) {
  // Category wins here even if the row also has an extra column called "category".
  if (!axis_field || *axis_field == "category") return row.category;
  for (const auto& [name, value] : row.extras)
    if (name == *axis_field) return value;
  return {};
}

std::vector<OutlineGroup> outline_groups(const std::vector<MoneyRow>& rows,
                                         const std::optional<std::string>& axis_field,
                                         const std::vector<std::string>& axis_values,
                                         const std::vector<std::string>& settling, const UiLocale& locale) {
  std::vector<MoneyRow> unnamed;
  std::map<std::string, std::vector<MoneyRow>> named;  // byte order
  for (const MoneyRow& row : rows) {
    std::string value = row_axis_value(row, axis_field);
    // A guess is not held back: only the kind unnamed, an empty value or an id listed in settling
    // keeps a row out of its group.
    if (row.certainty.kind == RowCertainty::Kind::unnamed || value.empty() || listed(settling, row.id))
      unnamed.push_back(row);
    else
      named[std::move(value)].push_back(row);
  }
  std::vector<OutlineGroup> out;
  for (const std::string& value : axis_values) {
    const auto at = named.find(value);
    if (at == named.end()) continue;
    out.push_back(group_of(at->first, std::move(at->second), false));
    // Erasing leaves only names the axis does not know for the next loop, and a value listed twice
    // in the axis finds nothing the second time.
    named.erase(at);
  }
  for (auto& [name, group_rows] : named) out.push_back(group_of(name, std::move(group_rows), false));
  for (const std::string& value : axis_values) {
    // A value that already has a group is skipped, which also stops a repeated axis value from
    // adding a second empty group.
    if (std::ranges::find(out, value, &OutlineGroup::name) != out.end()) continue;
    const bool settling_here = std::ranges::any_of(rows, [&](const MoneyRow& row) {
      return listed(settling, row.id) && row_axis_value(row, axis_field) == value;
    });
    if (settling_here) out.push_back(group_of(value, {}, false));
  }
  // Inserted after the search by name above; otherwise an axis value spelled like this translated
  // heading would be taken as already present.
  if (!unnamed.empty())
    out.insert(out.begin(),
               group_of(i18n_text("money", "outline_unnamed_group", {}, locale), std::move(unnamed), true));
  return out;
}

std::vector<MoneyRow> unnamed_rows_by_date(const std::vector<MoneyRow>& rows) {
  std::vector<MoneyRow> out;
  std::ranges::copy_if(rows, std::back_inserter(out),
                       [](const MoneyRow& row) { return row.certainty.kind == RowCertainty::Kind::unnamed; });
  std::ranges::stable_sort(out, [](const MoneyRow& a, const MoneyRow& b) {
    // Rows equal in both date and id keep their input order.
    return std::tie(a.date, a.id) < std::tie(b.date, b.id);
  });
  return out;
}

MoneyAxis default_money_axis(const UiLocale& locale) {
  // The value list is empty, so with this axis the named groups come out purely in byte order.
  return {i18n_text("money", "axis_usual", {}, locale), "category", {}};
}

std::string ledger_actions_label(std::string_view note, const UiLocale& locale) {
  const std::string lower = text::to_lower(note);
  // The view points into lower, which therefore has to outlive it. Without a space, find gives
  // npos and the whole note is the first word; a leading space makes that word empty, so the note
  // is returned unchanged.
  const std::string_view first = std::string_view(lower).substr(0, lower.find(' '));
  std::optional<std::int64_t> count = parse_signed(first);
  constexpr std::array<std::string_view, 5> kWords = {"one", "two", "three", "four", "five"};
  // The position in the list gives the number: "three" is at index 2, so the count is 3.
  if (!count)
    if (const auto at = std::ranges::find(kWords, first); at != kWords.end()) count = at - kWords.begin() + 1;
  if (!count) return std::string(note);
  return plural_count_text("money", "ledger_actions", *count, {}, locale);
}

bool round_is_moving(const std::optional<std::string>& status, std::size_t open_questions) {
  if (!status) return false;
  // Open questions matter only while waiting; a running round moves whatever their number. The
  // status is compared exactly, so "Running" does not count.
  return *status == "running" || (*status == "waiting-on-you" && open_questions == 0);
}

}  // namespace tavrin::decisions
