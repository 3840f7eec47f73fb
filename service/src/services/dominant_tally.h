// The value that clearly dominates a tally (a year's most frequent place or person), or none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavrin::services {

using Tally = std::unordered_map<std::string, std::uint64_t>;

// The key with the highest count when that count is at least 3 and at least a quarter of
// `total` (the number of items of the period, not the sum of the tally). Among equal counts the
// entry met last in the map's iteration order wins. Nothing for an empty tally or a total of 0.
std::optional<std::string> dominant_tally_key(const Tally& tally, std::uint64_t total);

}  // namespace tavrin::services
