/*
 * Runs SELECTs over registry_items and turns the rows into timeline items, lookups or counts. The
 * two list reads prepare a statement, bind their texts and hand it to collect_items, which steps
 * it to the end; the plain counts go through single_count. Failures of prepare, bind and step
 * travel up as failed Results, while a row that does not decode costs just that row.
 */
#include "services/registry_index/queries/item_reads.h"

#include <fmt/core.h>

#include "base/log.h"
#include "services/registry_index/queries/local_day.h"
#include "services/registry_index/queries/timeline_item_row.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

using utils::sqlite::Connection;
using utils::sqlite::Statement;

// Steps through every row, decoding each; undecodable rows are logged and skipped.
Result<std::vector<TimelineItem>> collect_items(Statement& st, std::string_view warning) {
  std::vector<TimelineItem> items;
  while (true) {
    auto row = st.step();
    // A step that fails midway drops the items gathered so far: the caller gets the error, not a
    // partial list.
    if (!row) return fail(row.error());
    if (!*row) return items;
    auto item = decode_timeline_item(st);
    if (item)
      items.push_back(std::move(*item));
    else
      TV_WARN(kLog, "{}{}", warning, item.error().to_string());
  }
}

// Binds nothing, so `sql` must have no parameters and must yield an integer in its first column.
Result<std::int64_t> single_count(const RegistryIndex& index, std::string_view sql) {
  auto lock = index.lock();
  auto st = lock.db().prepare_cached(sql);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return st->int64(0);
}

}  // namespace

// Joins one condition per usable filter. Type and status are bound as text, while the dates become
// integers written into the SQL. Pages count from 0: page 1 with 2 per page gives offset 2. LIMIT
// applies before decoding, so a page with undecodable rows comes back shorter than `per_page`
// without being the last.
Result<std::vector<TimelineItem>> registry_get_items(const RegistryIndex& index, std::uint32_t page,
                                                     std::uint32_t per_page,
                                                     const std::optional<std::string>& item_type,
                                                     const std::optional<std::string>& start_date,
                                                     const std::optional<std::string>& end_date,
                                                     const std::optional<std::string>& status) {
  // Stays in force next to an `item_type` filter, so asking for 'time_entry' gives an empty list.
  // It also keeps the WHERE from being empty when no filter is given.
  std::vector<std::string> conditions{"item_type NOT IN ('time_entry', 'breadcrumb')"};
  std::vector<std::string> params;
  if (item_type) {
    // The value goes in first so that size() is its 1-based parameter number: status is ?2 after a
    // type, and ?1 without one.
    params.push_back(*item_type);
    conditions.push_back(fmt::format("item_type = ?{}", params.size()));
  }
  // Either date bound also leaves out undated rows, because comparing NULL is not true in SQL.
  if (start_date)
    if (auto from = local_midnight_seconds(*start_date))
      conditions.push_back(fmt::format("captured_at >= {}", *from));
  // The bound is the midnight that begins the following day, compared with `<`, so the end day
  // counts in full even when a clock change makes it 23 or 25 hours long.
  if (end_date)
    if (auto to = local_midnight_seconds(*end_date, 1))
      conditions.push_back(fmt::format("captured_at < {}", *to));
  if (status) {
    params.push_back(*status);
    conditions.push_back(fmt::format("status = ?{}", params.size()));
  }
  std::string where;
  for (const auto& c : conditions) where += (where.empty() ? "" : " AND ") + c;
  // Widened before multiplying: page 2 with 4294967295 per page is 8589934590, which would wrap in
  // 32 bits.
  auto offset = static_cast<std::uint64_t>(page) * per_page;
  auto sql =
      fmt::format("SELECT {} FROM registry_items WHERE {} ORDER BY captured_at DESC LIMIT {} OFFSET {}",
                  kTimelineItemColumns, where, per_page, offset);
  TV_LOG(log::Level::trace, kLog, "get_items SQL: {}", sql);

  auto lock = index.lock();
  // Not cached: the date bounds make each statement text different.
  auto st = lock.db().prepare(sql);
  if (!st) return fail(st.error());
  // Catches a condition added without its value, or the reverse. SQLite would otherwise read an
  // unbound parameter as NULL and match nothing.
  if (st->parameter_count() != static_cast<int>(params.size()))
    return fail(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", params.size(),
                            st->parameter_count()));
  for (std::size_t i = 0; i < params.size(); ++i)
    if (auto r = st->bind_text(static_cast<int>(i) + 1, params[i]); !r) return fail(r.error());
  return collect_items(*st, "Failed to parse row: ");
}

// Has no type condition, so time entries and breadcrumbs with this hash are returned too, unlike
// in registry_get_items.
Result<std::vector<TimelineItem>> registry_find_by_hash(const RegistryIndex& index, const std::string& hash) {
  auto lock = index.lock();
  auto st = lock.db().prepare_cached(
      fmt::format("SELECT {} FROM registry_items WHERE source_file_xxhash = ?1 ORDER BY captured_at DESC",
                  kTimelineItemColumns));
  if (!st) return fail(st.error());
  if (auto r = st->bind_text(1, hash); !r) return fail(r.error());
  return collect_items(*st, "Failed to parse row in find_by_hash: ");
}

Result<std::optional<std::int64_t>> registry_captured_at(const RegistryIndex& index,
                                                         const std::string& file_path) {
  auto lock = index.lock();
  auto st = lock.db().prepare_cached("SELECT captured_at FROM registry_items WHERE file_path = ?");
  if (!st) return fail(st.error());
  if (auto r = st->bind_text(1, file_path); !r) return fail(r.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::int64_t>();
  return st->optional_int64(0);
}

// The outer optional says whether a row matched, the inner `captured_at` whether that row is
// dated. If several rows share the uuid, which one is returned is up to SQLite, as the query has
// no ORDER BY.
Result<std::optional<PhotoLookup>> registry_find_by_photo_uuid(const RegistryIndex& index,
                                                               const std::string& photo_uuid) {
  auto lock = index.lock();
  auto st = lock.db().prepare_cached(
      "SELECT file_path, captured_at FROM registry_items WHERE photo_uuid = ?1 LIMIT 1");
  if (!st) return fail(st.error());
  if (auto r = st->bind_text(1, photo_uuid); !r) return fail(r.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<PhotoLookup>();
  auto path = st->text(0);
  if (!path) return fail(path.error());
  auto captured = st->optional_int64(1);
  if (!captured) return fail(captured.error());
  return std::optional<PhotoLookup>(PhotoLookup{std::move(*path), *captured});
}

Result<ItemTypeCounts> registry_counts_by_type(const RegistryIndex& index) {
  auto lock = index.lock();
  // COALESCE: an empty table sums to NULL, and callers want four numbers.
  auto st = lock.db().prepare_cached(
      "SELECT COALESCE(SUM(CASE WHEN item_type = 'photo' THEN 1 ELSE 0 END), 0) as photos, "
      "COALESCE(SUM(CASE WHEN item_type = 'video' THEN 1 ELSE 0 END), 0) as videos, "
      "COALESCE(SUM(CASE WHEN item_type = 'voice_memo' THEN 1 ELSE 0 END), 0) as voice_memos, "
      "COALESCE(SUM(CASE WHEN item_type = 'time_entry' THEN 1 ELSE 0 END), 0) as time_entries "
      "FROM registry_items");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  ItemTypeCounts counts;
  // Column i of the SELECT lands in fields[i], so both must keep the same order, and a new count
  // also needs the loop bound raised.
  std::int64_t* fields[] = {&counts.photos, &counts.videos, &counts.voice_memos, &counts.time_entries};
  for (int i = 0; i < 4; ++i) {
    auto v = st->int64(i);
    if (!v) return fail(v.error());
    *fields[i] = *v;
  }
  return counts;
}

Result<std::int64_t> registry_item_count(const RegistryIndex& index) {
  return single_count(index, "SELECT COUNT(*) FROM registry_items");
}

bool registry_is_empty(const RegistryIndex& index) {
  auto count = registry_item_count(index);
  return !count || *count == 0;
}

// A NULL `is_hidden` counts as visible; a photo without a `photo_uuid` does not count at all.
Result<std::int64_t> registry_visible_photo_count(const RegistryIndex& index) {
  return single_count(
      index,
      "SELECT COUNT(*) FROM registry_items WHERE photo_uuid IS NOT NULL AND item_type = 'photo' "
      "AND (is_hidden IS NULL OR is_hidden = 0)");
}

Result<std::int64_t> registry_time_entry_count(const RegistryIndex& index) {
  return single_count(index, "SELECT COUNT(*) FROM registry_items WHERE item_type = 'time_entry'");
}

}  // namespace tavrin::services
