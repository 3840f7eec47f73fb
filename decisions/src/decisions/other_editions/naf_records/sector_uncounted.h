// Whether a map summary has any count for a sector in the rings that people reach (1 to 8).
#pragma once

#include <string_view>

namespace tavrin::decisions {

struct Summary;

// True when, for every ring from 1 to 8, the summary's first cell with this sector and ring is
// missing or has an unknown count; false once one such cell is exact or a lower bound.
bool sector_uncounted(const Summary& summary, std::string_view sector);

}  // namespace tavrin::decisions
