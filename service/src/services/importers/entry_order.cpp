/*
 * Puts a batch of entries in time order, returning at once when it already is and otherwise
 * sorting light keys before touching the entries themselves.
 */
#include "services/importers/entry_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tavrin::services::importers {

void sort_entries_by_ts(std::vector<BreadcrumbEntry>& entries) {
  auto by_ts = [](const BreadcrumbEntry& a, const BreadcrumbEntry& b) { return a.ts < b.ts; };
  if (std::is_sorted(entries.begin(), entries.end(), by_ts)) return;
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(entries[i].ts, i);
  // Pairs compare by position after ts, which keeps equal times in their order.
  std::sort(order.begin(), order.end());
  std::vector<BreadcrumbEntry> sorted;
  sorted.reserve(entries.size());
  // Each position occurs once in `order`, so no entry is read again after it was moved from.
  for (const auto& [ts, i] : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace tavrin::services::importers
