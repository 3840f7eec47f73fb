/*
 * Looks up the first cell for the sector in each ring from 1 to 8 and stops at the first known
 * count; a missing cell weighs the same as an unknown one.
 */
#include "decisions/other_editions/naf_records/sector_uncounted.h"

#include <algorithm>

#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {

bool sector_uncounted(const Summary& summary, std::string_view sector) {
  for (std::uint64_t ring = 1; ring <= 8; ++ring) {
    const auto cell = std::ranges::find_if(
        summary.cells, [&](const Cell& c) { return c.sector == sector && c.ring == ring; });
    if (cell != summary.cells.end() && cell->count.state() != Count::State::unknown) return false;
  }
  return true;
}

}  // namespace tavrin::decisions
