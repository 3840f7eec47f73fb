// How often each person is named by the photos and videos of a time window, for the daily
// rollup notes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

// (name, count) pairs, highest count first; the order among equal counts is unspecified.
using NameCounts = std::vector<std::pair<std::string, std::int64_t>>;

// Counts each name of the comma-separated `people` column of the photos and videos captured in
// [start, end) (epoch seconds). Names are trimmed and compared exactly; a name listed twice in
// one item counts twice. Takes the connection lock.
Result<NameCounts> registry_people_counts(const RegistryIndex& index, std::int64_t start, std::int64_t end);

}  // namespace tavrin::services
