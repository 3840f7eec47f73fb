/*
 * Turns dates, rings and counts into the text and column choices that the map's board and radar
 * show. Dates go through `day_of` to day numbers, their difference through `time_bucket` to a
 * column, and party rows are then filtered by that column before their text is built. Ring names
 * and estimate sums stand apart from the dates. Missing or unreadable input gets a fallback value
 * here, and nothing keeps state between calls.
 */
#include "decisions/other_editions/naf_panels/board_utils.h"

#include <fmt/format.h>

#include <algorithm>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/money_dates.h"
#include "decisions/other_editions/naf_records/naf_date.h"

namespace tavrin::decisions {
namespace {

// Only the first ten bytes are parsed, so "2026-03-17T09:00:00Z" counts as its day and the time of
// day never shifts a difference.
std::optional<std::int64_t> day_of(std::string_view date) {
  if (date.size() < 10) return std::nullopt;
  return naf_parse_date(date.substr(0, 10));
}

}  // namespace

std::optional<std::int64_t> days_between_dates(std::string_view a, std::string_view b) {
  const auto first = day_of(a);
  const auto second = day_of(b);
  if (!first || !second) return std::nullopt;
  return *second - *first;
}

int time_bucket(std::int64_t days) {
  // Negative differences land here too, so an overdue item stays in the first column beside the
  // most urgent ones.
  if (days < 8) return 0;
  if (days <= 31) return 1;
  if (days <= 120) return 2;
  return 3;
}

bool due_in_bucket(const std::optional<std::string>& date, std::string_view today, int bucket) {
  const auto days = date ? days_between_dates(today, *date) : std::nullopt;
  // Without a readable date the item matches column 3 only, so it still shows once on the board
  // instead of vanishing.
  if (!days) return bucket == 3;
  return time_bucket(*days) == bucket;
}

int party_row_bucket(const PartyRowInput& party, std::string_view today) {
  if (!party.event) return 0;
  const auto days = days_between_dates(today, party.event->date);
  // The fallback is column 0 here, unlike `due_in_bucket`, which puts undated items in column 3.
  if (!days) return 0;
  // The sign is dropped because events usually lie in the past: one 40 days ago gives -40, then
  // 40, and so column 2. Passing -40 on would give column 0.
  return time_bucket(*days < 0 ? -*days : *days);
}

BoardRow party_board_row(const PartyRowInput& party, std::string_view short_date_today,
                         std::span<const Ring> rings, const UiLocale& locale) {
  BoardRow row;
  row.name = party.name;
  row.line = fmt::format("{}{}{}", party.label, kPanelDot,
                         ring_movement_text(party.previous_ring, party.ring, rings, locale));
  if (party.event)
    row.date_line = fmt::format("{}{}{}", date_label_within_year(party.event->date, short_date_today),
                                kPanelDot, party.event->text);
  // A party new on the map is compared with ring 0, so arriving on ring 2 counts as moving closer
  // and arriving on ring 0 does not.
  row.moved_closer = party.previous_ring.value_or(0) < party.ring;
  return row;
}

// `today` alone picks the column, while `short_date_today` only affects how the date is written,
// so the two may differ.
std::vector<BoardRow> party_board_rows(std::span<const PartyRowInput> parties, std::string_view today,
                                       std::string_view short_date_today, int bucket,
                                       std::span<const Ring> rings, const UiLocale& locale) {
  std::vector<BoardRow> rows;
  for (const PartyRowInput& party : parties)
    if (party_row_bucket(party, today) == bucket)
      rows.push_back(party_board_row(party, short_date_today, rings, locale));
  return rows;
}

std::string ring_movement_text(std::optional<std::uint64_t> previous_ring, std::uint64_t ring,
                               std::span<const Ring> rings, const UiLocale& locale) {
  const std::string from =
      previous_ring ? ring_name(rings, *previous_ring) : i18n_text("map", "ring_new", {}, locale);
  return fmt::format("{} \u2192 {}", from, ring_name(rings, ring));
}

std::string ring_name(std::span<const Ring> rings, std::uint64_t index) {
  // Matches the ring's own index field, not its position, so the list may have gaps or any order.
  const auto it = std::ranges::find(rings, index, &Ring::index);
  if (it != rings.end()) return it->name;
  return fmt::format("Ring {}", index);
}

// The pointer refers into `summary.cells` and holds only while the summary lives and that vector
// is not changed.
const Cell* summary_cell(const Summary& summary, std::string_view sector, std::uint64_t ring) {
  const auto it = std::ranges::find_if(summary.cells,
                                       [&](const Cell& c) { return c.sector == sector && c.ring == ring; });
  return it == summary.cells.end() ? nullptr : &*it;
}

Count sum_estimates(std::span<const Count> estimates) {
  std::uint64_t sum = 0;
  bool known = false;
  bool exact = true;
  for (const Count& estimate : estimates) {
    if (const auto n = estimate.n()) {
      known = true;
      sum += *n;
    }
    // An unknown estimate adds nothing but still clears `exact`: exact 10 plus unknown gives at
    // least 10.
    exact = exact && estimate.state() == Count::State::exact;
  }
  // Tested before `exact`, which is still true for an empty list; otherwise no estimates would
  // read as exactly 0.
  if (!known) return Count::unknown();
  return exact ? Count::exact(sum) : Count::at_least(sum);
}

}  // namespace tavrin::decisions
