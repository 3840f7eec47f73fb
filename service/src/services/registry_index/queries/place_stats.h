// How many photos and videos of a time window each place has, for the daily rollup notes.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "services/registry_index/queries/people_stats.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

// Items captured in [start, end) (epoch seconds) grouped by their location name, or their
// locality when they have no location name; highest count first. Takes the connection lock.
Result<NameCounts> registry_place_counts(const RegistryIndex& index, std::int64_t start, std::int64_t end);

}  // namespace tavrin::services
