// Small pure rules the map screens share: the days between two dates and the board's four time
// columns, the board rows of placed parties, how a ring and a move between rings are named, and
// the sum of several cells' counts (each exact, a lower bound or unknown). None of them fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/i18n/locale.h"
#include "decisions/other_editions/naf_records/map_count.h"
#include "decisions/other_editions/naf_records/map_rings.h"
#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {

// What the map screens put between the parts of a line: a blank, a middle dot and a blank.
inline constexpr std::string_view kPanelDot = " \u00b7 ";

// b minus a in days; none unless both texts have at least ten bytes whose first ten read as a
// date.
std::optional<std::int64_t> days_between_dates(std::string_view a, std::string_view b);

// The board's column of a day count: 0 below 8 (a date in the past too), 1 from 8 to 31, 2 from
// 32 to 120, 3 from 121.
int time_bucket(std::int64_t days);

// Whether an item due on `date` falls in column `bucket`: by its date minus today, and in the
// last column alone without a date that reads.
bool due_in_bucket(const std::optional<std::string>& date, std::string_view today, int bucket);

// A party placed on the map, as a board row needs it.
struct PartyRowEvent {
  std::string date;  // "YYYY-MM-DD"
  std::string text;
};
struct PartyRowInput {
  std::string name;
  std::string label;
  std::optional<std::uint64_t> previous_ring;
  std::uint64_t ring = 0;
  std::optional<PartyRowEvent> event;  // its latest dated event
};

struct BoardRow {
  std::string name;
  std::string line;                      // "{label} · {from} → {to}"
  std::optional<std::string> date_line;  // "{short date} · {event}"
  bool moved_closer = false;
  friend bool operator==(const BoardRow&, const BoardRow&) = default;
};

// The column of a party's row: its event's distance from today either way; the first column
// without a dated event that reads.
int party_row_bucket(const PartyRowInput& party, std::string_view today);
// The row itself; `short_date_today` is the date its event's short date is written against.
BoardRow party_board_row(const PartyRowInput& party, std::string_view short_date_today,
                         std::span<const Ring> rings, const UiLocale& locale);
// The rows of column `bucket`, in the parties' order.
std::vector<BoardRow> party_board_rows(std::span<const PartyRowInput> parties, std::string_view today,
                                       std::string_view short_date_today, int bucket,
                                       std::span<const Ring> rings, const UiLocale& locale);

// "{from} → {to}": the previous ring's name, or the "ring_new" text of the map catalog for a
// party new on the map, and the current ring's name.
std::string ring_movement_text(std::optional<std::uint64_t> previous_ring, std::uint64_t ring,
                               std::span<const Ring> rings, const UiLocale& locale);

// The name of the first ring with this index, else "Ring {n}".
std::string ring_name(std::span<const Ring> rings, std::uint64_t index);

// The summary's first cell of this sector on this ring, or null.
const Cell* summary_cell(const Summary& summary, std::string_view sector, std::uint64_t ring);

// Unknown when there are none or all are unknown; else the sum of the known ones, exact only
// when every one is exact.
Count sum_estimates(std::span<const Count> estimates);

}  // namespace tavrin::decisions
