/*
 * Counts names in two steps: SQL picks the non-empty people texts of the window, then the texts
 * are split at commas, tallied in a hash map and sorted by count. The map has no fixed order, so
 * the stable sort does not make ties predictable.
 */
#include "services/registry_index/queries/people_stats.h"

#include <algorithm>
#include <unordered_map>

#include "services/registry_index/queries/queue_rows.h"
#include "text/trim.h"

namespace tavrin::services {

Result<NameCounts> registry_people_counts(const RegistryIndex& index, std::int64_t start, std::int64_t end) {
  auto lock = index.lock();
  auto st = lock.db().prepare_cached(
      "SELECT people FROM registry_items WHERE captured_at >= ?1 AND captured_at < ?2 "
      "AND people IS NOT NULL AND people != '' AND item_type IN ('photo', 'video')");
  if (!st) return fail(st.error());
  if (auto r = st->bind_int64(1, start); !r) return fail(r.error());
  if (auto r = st->bind_int64(2, end); !r) return fail(r.error());
  auto texts = collect_rows<std::string>(*st, BadRow::skip,
                                         [](const utils::sqlite::Statement& s) { return s.text(0); });
  if (!texts) return fail(texts.error());

  std::unordered_map<std::string, std::int64_t> counts;
  for (const auto& people : *texts) {
    std::string_view rest = people;
    while (true) {
      auto comma = rest.find(',');
      // With no comma left, substr takes the whole rest, so the last name is counted before the
      // loop ends. 'x,,y' counts x and y; the empty piece is passed over.
      auto name = text::trim(rest.substr(0, comma));
      if (!name.empty()) ++counts[std::string(name)];
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  NameCounts out(counts.begin(), counts.end());
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace tavrin::services
