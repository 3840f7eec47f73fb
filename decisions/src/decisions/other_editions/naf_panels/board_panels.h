// The words of a map's board ("board" view): the parties laid out in time. "By date" has four
// columns, this week to further out, each with what moved lately, who is stuck (the first column
// only) and the next steps due then with whose turn each is; "everyone" lists every party with
// its next step, when it is due and when it was last touched, with a ready question for each.
// Pure, in the "map" texts of the screen's locale; a date that does not read is shown as written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/other_editions/naf_panels/view_records.h"
#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {

// One move of a date column.
struct BoardPastItem {
  std::string slug;
  std::string line;  // "{name} · {from} → {to}"
  bool inward = false;
  std::optional<std::string> because;  // "{short date} · {what}", for a dated move
  friend bool operator==(const BoardPastItem&, const BoardPastItem&) = default;
};

// The moves of column `column` (0 to 3): a dated move by its distance from today either way, a
// move without a date in the first column; in the moves' order.
std::vector<BoardPastItem> board_past_items(const MapScreen& view, int column, const UiLocale& locale);

// A next step as its date column shows it: whose turn it is ("agent" on it, "them" waited for,
// else the person's, late or not), its due date or the no-date text, and a warning when the
// party may not be contacted.
FutureItem board_future_item(const Due& due, const UiLocale& locale);

// "modes", "heads", "by_date" (the four columns), "everyone", "everyone_empty" and "asks".
nlohmann::json build_board_panels(const MapScreen& view, const UiLocale& locale);

}  // namespace tavrin::decisions
