/*
 * Finds the largest count in one pass, then returns its key only if it meets both limits.
 */
#include "services/dominant_tally.h"

namespace tavrin::services {

std::optional<std::string> dominant_tally_key(const Tally& tally, std::uint64_t total) {
  if (tally.empty()) return std::nullopt;
  auto best = tally.begin();
  for (auto it = tally.begin(); it != tally.end(); ++it)
    if (it->second >= best->second) best = it;
  if (total == 0) return std::nullopt;
  const double share = static_cast<double>(best->second) / static_cast<double>(total);
  // 3 of 12 is 0.25 and passes; 3 of 13 is about 0.23 and does not.
  if (best->second >= 3 && share >= 0.25) return best->first;
  return std::nullopt;
}

}  // namespace tavrin::services
