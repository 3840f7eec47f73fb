/*
 * Counts photos and videos per place in one grouped query and collects the rows into name and
 * count pairs.
 */
#include "services/registry_index/queries/place_stats.h"

#include "services/registry_index/queries/queue_rows.h"

namespace tavrin::services {

Result<NameCounts> registry_place_counts(const RegistryIndex& index, std::int64_t start, std::int64_t end) {
  auto lock = index.lock();
  // Rows with neither name are dropped, so loc is never NULL. An item named "Cafe" and one with
  // only the locality "Cafe" fall into the same group.
  auto st = lock.db().prepare_cached(
      "SELECT COALESCE(location_name, locality) as loc, COUNT(*) as cnt FROM registry_items "
      "WHERE captured_at >= ?1 AND captured_at < ?2 AND (location_name IS NOT NULL OR locality IS NOT NULL) "
      "AND item_type IN ('photo', 'video') GROUP BY loc ORDER BY cnt DESC");
  if (!st) return fail(st.error());
  if (auto r = st->bind_int64(1, start); !r) return fail(r.error());
  if (auto r = st->bind_int64(2, end); !r) return fail(r.error());
  // A row that does not decode is left out, but an error while stepping fails the call.
  return collect_rows<std::pair<std::string, std::int64_t>>(
      *st, BadRow::skip,
      [](const utils::sqlite::Statement& s) -> Result<std::pair<std::string, std::int64_t>> {
        auto loc = s.text(0);
        if (!loc) return fail(loc.error());
        auto cnt = s.int64(1);
        if (!cnt) return fail(cnt.error());
        return std::pair{std::move(*loc), *cnt};
      });
}

}  // namespace tavrin::services
