// Ordering a batch of entries by time.
#pragma once

#include <vector>

#include "services/importers/breadcrumb_data.h"

namespace tavrin::services::importers {

// Sorts by `ts`, entries of equal `ts` keeping their order. Sorts (ts, position) pairs and moves
// each entry once, so a batch of many entries is not shuffled through a temporary copy.
void sort_entries_by_ts(std::vector<BreadcrumbEntry>& entries);

}  // namespace tavrin::services::importers
