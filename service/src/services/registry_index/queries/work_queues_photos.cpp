/*
 * Finds photos and videos in registry_items that still need text recognition, people or a
 * location, or a place name, and looks up visible photo uuids and the notes made from one source
 * file. The queries take the index lock, bind their values and hand the statement to collect_rows
 * with a decoder that reads columns by position, so a SELECT list and its decoder must change
 * together. Candidate queries pass BadRow::skip, while the uuid and path lookups pass
 * BadRow::fail. The geocoding query builds the text of coordinate_key again in SQL, so both sides
 * must round and join alike or exclusions stop matching.
 */
#include "services/registry_index/queries/work_queues_photos.h"

#include <fmt/core.h>

#include <cmath>

#include "base/log.h"
#include "services/registry_index/queries/queue_rows.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

using utils::sqlite::Statement;

// SQLite's ROUND(x) with no digits: add a half to the magnitude and truncate.
std::int64_t sqlite_round(double value) {
  // Rounding the magnitude treats both signs alike: -2.5 becomes 3.0 here and -3 below, where
  // floor(value + 0.5) would give -2.
  double magnitude = std::trunc(std::fabs(value) + 0.5);
  // The integer cast also removes a negative zero, so -0.4 ends as 0 and the key reads "0", not
  // "-0".
  return static_cast<std::int64_t>(value < 0 ? -magnitude : magnitude);
}

// Turns NULL into an error, so a decoder can refuse the row instead of inventing a coordinate of
// 0.
Result<double> required_number(const Statement& st, int index) {
  auto v = st.optional_number(index);
  if (!v) return fail(v.error());
  if (!*v) return fail(fmt::format("Invalid column type NULL at index: {}", index));
  return **v;
}

// Reads column 0, so it fits statements that select a single text column.
Result<std::string> decode_text(const Statement& st) {
  return st.text(0);
}

}  // namespace

std::string coordinate_key(double latitude, double longitude) {
  // Points that round to the same thousandth of a degree share one key: latitudes -33.8688 and
  // -33.86881 both give -33869.
  return fmt::format("{},{}", sqlite_round(latitude * 1000), sqlite_round(longitude * 1000));
}

Result<std::vector<OcrCandidate>> registry_pending_ocr_items(const RegistryIndex& index, std::int64_t limit) {
  auto lock = index.lock();
  // SQLite sorts NULL below every value, so with DESC the undated photos come last. A negative
  // limit would mean no limit at all.
  auto st = lock.db().prepare_cached(
      "SELECT file_path, photo_uuid FROM registry_items WHERE ocr_text IS NULL AND photo_uuid IS NOT NULL "
      "AND item_type = 'photo' ORDER BY captured_at DESC LIMIT ?");
  if (!st) return fail(st.error());
  if (auto r = st->bind_int64(1, limit); !r) return fail(r.error());
  return collect_rows<OcrCandidate>(*st, BadRow::skip, [](const Statement& s) -> Result<OcrCandidate> {
    auto path = s.text(0);
    if (!path) return fail(path.error());
    auto uuid = s.text(1);
    if (!uuid) return fail(uuid.error());
    return OcrCandidate{std::move(*path), std::move(*uuid)};
  });
}

Result<std::vector<EnrichmentCandidate>> registry_pending_enrichment_items(const RegistryIndex& index,
                                                                           std::int64_t limit) {
  auto lock = index.lock();
  // Missing people qualifies a row whatever its location says. With people set, the latitude must
  // be NULL and no_location 0 or NULL; without COALESCE a NULL flag would make the comparison NULL
  // and drop the row.
  auto st = lock.db().prepare_cached(
      "SELECT file_path, photo_uuid, people, latitude FROM registry_items "
      "WHERE (people IS NULL OR (latitude IS NULL AND COALESCE(no_location, 0) = 0)) "
      "AND photo_uuid IS NOT NULL AND item_type IN ('photo', 'video') ORDER BY captured_at DESC LIMIT ?");
  if (!st) return fail(st.error());
  if (auto r = st->bind_int64(1, limit); !r) return fail(r.error());
  return collect_rows<EnrichmentCandidate>(
      *st, BadRow::skip, [](const Statement& s) -> Result<EnrichmentCandidate> {
        auto path = s.text(0);
        if (!path) return fail(path.error());
        auto uuid = s.optional_text(1);
        if (!uuid) return fail(uuid.error());
        // People and latitude stay optional because either may be the very value the row lacks.
        auto people = s.optional_text(2);
        if (!people) return fail(people.error());
        auto latitude = s.optional_number(3);
        if (!latitude) return fail(latitude.error());
        return EnrichmentCandidate{std::move(*path), std::move(*uuid), std::move(*people), *latitude};
      });
}

Result<std::vector<GeocodingCandidate>> registry_pending_geocoding_items(
    const RegistryIndex& index, std::int64_t limit, const std::vector<std::string>& excluded_keys) {
  // Declared at function level because `keys` may point to it until the last bind.
  const std::vector<std::string> none;
  const auto* keys = &excluded_keys;
  // Exactly 5000 keys still go through. With 5001 the whole list is dropped, not just the surplus,
  // so a caller can get back items it asked to leave out.
  if (keys->size() > kMaxGeocodingKeys) {
    TV_WARN(kLog,
            "Geocoding: {} unnameable coordinates exceeds the {} the query can carry — not excluding them "
            "this cycle; they will re-appear in the batch",
            keys->size(), kMaxGeocodingKeys);
    keys = &none;
  }
  std::string exclusion;
  if (!keys->empty()) {
    // ROUND yields a REAL, so without the CAST the text would be "52520.0,13405.0" and match no
    // key. With no keys the clause is left out.
    exclusion =
        " AND (CAST(ROUND(latitude * 1000) AS INTEGER) || ',' || CAST(ROUND(longitude * 1000) AS INTEGER)) "
        "NOT IN (";
    // Adds one placeholder per key; the keys themselves are bound later and do not become part of
    // the SQL.
    for (std::size_t i = 0; i < keys->size(); ++i) exclusion += i ? ",?" : "?";
    exclusion += ")";
  }
  // Zero is refused as a pair, so a point on the equator with another longitude stays in. Either a
  // locality or a country is enough to count as named.
  auto sql = fmt::format(
      "SELECT file_path, latitude, longitude FROM registry_items WHERE latitude IS NOT NULL "
      "AND longitude IS NOT NULL AND NOT (latitude = 0.0 AND longitude = 0.0) "
      "AND latitude BETWEEN -90.0 AND 90.0 AND longitude BETWEEN -180.0 AND 180.0 "
      "AND locality IS NULL AND country IS NULL AND item_type IN ('photo', 'video'){} "
      "ORDER BY captured_at DESC LIMIT ?",
      exclusion);

  auto lock = index.lock();
  // Not cached: every key count is a statement of its own.
  auto st = lock.db().prepare(sql);
  if (!st) return fail(st.error());
  // One parameter per key plus the limit: two keys need three.
  auto wanted = static_cast<int>(keys->size()) + 1;
  if (st->parameter_count() != wanted)
    return fail(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", wanted,
                            st->parameter_count()));
  // The keys take parameters 1 to n, which leaves `param` at n + 1 for the limit.
  int param = 1;
  for (const auto& key : *keys)
    if (auto r = st->bind_text(param++, key); !r) return fail(r.error());
  if (auto r = st->bind_int64(param, limit); !r) return fail(r.error());
  return collect_rows<GeocodingCandidate>(
      *st, BadRow::skip, [](const Statement& s) -> Result<GeocodingCandidate> {
        auto path = s.text(0);
        if (!path) return fail(path.error());
        auto latitude = required_number(s, 1);
        if (!latitude) return fail(latitude.error());
        auto longitude = required_number(s, 2);
        if (!longitude) return fail(longitude.error());
        return GeocodingCandidate{std::move(*path), *latitude, *longitude};
      });
}

Result<std::vector<std::string>> registry_visible_photo_uuids(const RegistryIndex& index,
                                                              std::int64_t limit) {
  auto lock = index.lock();
  // A NULL is_hidden counts as visible.
  auto st = lock.db().prepare_cached(
      "SELECT photo_uuid FROM registry_items WHERE photo_uuid IS NOT NULL AND item_type = 'photo' "
      "AND (is_hidden IS NULL OR is_hidden = 0) ORDER BY captured_at DESC LIMIT ?1");
  if (!st) return fail(st.error());
  if (auto r = st->bind_int64(1, limit); !r) return fail(r.error());
  // Only rows inside the limit are decoded, so an unreadable uuid further down does not fail the
  // call.
  return collect_rows<std::string>(*st, BadRow::fail, decode_text);
}

Result<std::optional<std::string>> registry_first_visible_photo_uuid(const RegistryIndex& index) {
  auto uuids = registry_visible_photo_uuids(index, 1);
  if (!uuids) return fail(uuids.error());
  // No visible photo is a successful empty result, distinct from a query error.
  if (uuids->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(uuids->front()));
}

Result<std::vector<std::string>> registry_paths_by_source_file(const RegistryIndex& index,
                                                               const std::string& source_file) {
  auto lock = index.lock();
  auto st = lock.db().prepare_cached("SELECT file_path FROM registry_items WHERE source_file = ? LIMIT 5");
  if (!st) return fail(st.error());
  if (auto r = st->bind_text(1, source_file); !r) return fail(r.error());
  return collect_rows<std::string>(*st, BadRow::fail, decode_text);
}

}  // namespace tavrin::services
