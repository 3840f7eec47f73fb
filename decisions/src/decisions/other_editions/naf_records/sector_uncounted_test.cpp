/*
 * Feeds hand-built summaries to the check and always asks about the sector "work", so cells of
 * other sectors serve as noise. The cases cover both ends of the ring range, each kind of count,
 * and repeated cells.
 */
#include "decisions/other_editions/naf_records/sector_uncounted.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/map_screen.h"

namespace tavrin::decisions {
namespace {

Cell cell(std::string sector, std::uint64_t ring, Count count) {
  Cell c;
  c.sector = std::move(sector);
  c.ring = ring;
  c.count = count;
  return c;
}

TEST(SectorUncounted, TrueUntilOneOfRingsOneToEightHasACount) {
  struct Case {
    std::string_view name;
    std::vector<Cell> cells;
    bool uncounted;
  };
  // Rings 0 and 9 hold exact counts and still leave the sector uncounted, as they lie just outside
  // the range. In the last case the exact 3 is ignored because an unknown cell for the same ring
  // comes before it.
  const Case cases[] = {
      {"no cells", {}, true},
      {"an exact ring 3 after unknown rings 1 and 2",
       {cell("work", 1, Count::unknown()), cell("work", 2, Count::unknown()),
        cell("work", 3, Count::exact(4))},
       false},
      {"a lower bound", {cell("work", 8, Count::at_least(1))}, false},
      {"only unknown counts", {cell("work", 1, Count::unknown()), cell("work", 5, Count::unknown())}, true},
      {"ring 0 is not looked at", {cell("work", 0, Count::exact(3))}, true},
      {"ring 9 is not looked at", {cell("work", 9, Count::exact(3))}, true},
      {"another sector's count", {cell("home", 2, Count::exact(3))}, true},
      {"the first cell of a ring decides",
       {cell("work", 2, Count::unknown()), cell("work", 2, Count::exact(3))},
       true},
  };
  for (const Case& c : cases) {
    Summary summary;
    summary.cells = c.cells;
    EXPECT_EQ(sector_uncounted(summary, "work"), c.uncounted) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::decisions
