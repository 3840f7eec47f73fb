#include "services/registry_index/store/item_writes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/item_row.h"
#include "services/registry_index/store/registry_schema.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";
constexpr auto kCheckpointInterval = std::chrono::seconds(30);

using utils::sqlite::Connection;
using utils::sqlite::Savepoint;

bool rebuild_table_exists(Connection& db) {
  auto st = db.prepare_cached(
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='registry_items_new')");
  if (!st) return false;
  auto row = st->step();
  if (!row || !*row) return false;
  auto v = st->int64(0);
  return v && *v != 0;
}

bool empty_text(const std::optional<std::string>& t) {
  return !t || t->empty();
}

// Search rows carry their item's rowid, so one is found through the rowid's own b-tree: a lookup
// by file_path (not indexed in the search table) would read every search row. The path is
// checked as well, so a row that does not belong to the item is never removed.
std::optional<std::int64_t> item_rowid(Connection& db, const std::string& key) {
  auto st = db.prepare_cached("SELECT rowid FROM registry_items WHERE file_path = ?1");
  if (!st || !st->bind_text(1, key)) return std::nullopt;
  auto row = st->step();
  std::optional<std::int64_t> out;
  if (row && *row)
    if (auto v = st->int64(0)) out = *v;
  st->reset();
  return out;
}

Result<> delete_fts_row(Connection& db, std::int64_t rowid, const std::string& key) {
  auto st = db.prepare_cached("DELETE FROM registry_fts WHERE rowid = ?1 AND file_path = ?2");
  if (!st) return fail(st.error());
  Result<> ok = st->bind_int64(1, rowid);
  if (ok) ok = st->bind_text(2, key);
  if (!ok) return ok;
  return st->run();
}

Result<> insert_fts_row(Connection& db, std::int64_t rowid, const RegistryItemRow& row) {
  if (empty_text(row.caption) && empty_text(row.transcription) && empty_text(row.ocr_text)) return {};
  auto ins = db.prepare_cached(
      "INSERT INTO registry_fts (rowid, file_path, caption, transcription, ocr_text) VALUES (?1, ?2, ?3, ?4, "
      "?5)");
  if (!ins) return fail(ins.error());
  Result<> ok = ins->bind_int64(1, rowid);
  if (ok) ok = ins->bind_text(2, row.file_path);
  if (ok) ok = ins->bind_text(3, row.caption.value_or(""));
  if (ok) ok = ins->bind_text(4, row.transcription.value_or(""));
  if (ok) ok = ins->bind_text(5, row.ocr_text.value_or(""));
  if (!ok) return ok;
  return ins->run();
}

// A note's row is rewritten in place: only the columns whose stored value differs from the
// note's are set, so an index whose column did not change is not touched and the row keeps its
// rowid (and with it its search row). A delete and re-insert would rewrite an entry in every
// index, which costs more the larger the index is. The row ends as a fresh write leaves it:
// columns the note does not fill go back to NULL and indexed_at is the time of the write.
struct CompareColumn {
  std::string name;
  int param = 0;  // the bound parameter holding the note's value; 0 for a column written as NULL
};

struct RowCompare {
  std::string sql;  // "SELECT rowid, ?2 IS item_type, ..., time_zone IS NULL, ... WHERE file_path = ?1"
  std::vector<CompareColumn> columns;  // one per result column after the rowid
  int rowid_param = 0;                 // the first parameter after the row's own
};

const RowCompare& row_compare() {
  static const RowCompare compare = [] {
    RowCompare out;
    const auto bound = item_row_columns();
    std::string terms;
    auto add = [&](std::string_view name, int param) {
      terms += ", ";
      terms += param ? fmt::format("?{} IS {}", param, name) : fmt::format("{} IS NULL", name);
      out.columns.push_back({std::string(name), param});
    };
    for (std::size_t i = 0; i < bound.size(); ++i)
      if (bound[i] != "file_path") add(bound[i], static_cast<int>(i + 1));
    for (auto name : registry_item_column_names())
      if (name != "indexed_at" && std::find(bound.begin(), bound.end(), name) == bound.end()) add(name, 0);
    out.sql = fmt::format("SELECT rowid{} FROM registry_items WHERE file_path = ?1", terms);
    out.rowid_param = static_cast<int>(bound.size() + 1);
    return out;
  }();
  return compare;
}

bool is_search_column(std::string_view name) {
  return name == "caption" || name == "transcription" || name == "ocr_text";
}

struct StoredRow {
  std::optional<std::int64_t> rowid;  // none: the note has no row yet
  std::vector<const CompareColumn*> changed;
  bool search_text_changed = false;
};

Result<StoredRow> stored_row_differences(Connection& db, const RegistryItemRow& row) {
  const auto& compare = row_compare();
  auto st = db.prepare_cached(compare.sql);
  if (!st) return fail(st.error());
  if (auto r = bind_item_row(*st, row); !r) return fail(r.error());
  auto found = st->step();
  if (!found) return fail(found.error());
  StoredRow out;
  if (!*found) return out;
  auto rowid = st->int64(0);
  if (!rowid) return fail(rowid.error());
  out.rowid = *rowid;
  for (std::size_t i = 0; i < compare.columns.size(); ++i) {
    if (st->int64(static_cast<int>(i + 1)).value_or(0) != 0) continue;
    out.changed.push_back(&compare.columns[i]);
    if (is_search_column(compare.columns[i].name)) out.search_text_changed = true;
  }
  return out;
}

Result<> update_changed_columns(Connection& db, std::int64_t rowid, const RegistryItemRow& row,
                                const std::vector<const CompareColumn*>& changed) {
  const auto& compare = row_compare();
  std::string sql = "UPDATE registry_items SET ";
  for (const auto* column : changed) {
    sql += column->name;
    sql += column->param ? fmt::format(" = ?{}, ", column->param) : std::string(" = NULL, ");
  }
  sql += fmt::format("indexed_at = CURRENT_TIMESTAMP WHERE rowid = ?{}", compare.rowid_param);
  // Most rewrites change the same few columns (the file time, a status), so the statement is
  // kept when it names at most two; rarer sets are prepared for the one write.
  auto st = changed.size() <= 2 ? db.prepare_cached(sql) : db.prepare(sql);
  if (!st) return fail(st.error());
  if (auto r = bind_item_row(*st, row); !r) return r;
  if (auto r = st->bind_int64(compare.rowid_param, rowid); !r) return r;
  return st->run();
}

}  // namespace

Result<> delete_by_path(Connection& db, std::string_view table, const std::string& key) {
  auto st = db.prepare_cached(std::string("DELETE FROM ") + std::string(table) + " WHERE file_path = ?");
  if (!st) return fail(st.error());
  if (auto r = st->bind_text(1, key); !r) return r;
  return st->run();
}

Result<> apply_photo_facts(Connection& db, const std::optional<std::string>& path_text) {
  if (!path_text) {  // every row: the update reads the whole item table, so first see if any fact is stored
    auto any = db.prepare("SELECT 1 FROM photo_facts LIMIT 1");
    if (!any) return fail(any.error());
    auto row = any->step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
  std::string sql =
      "UPDATE registry_items SET "
      "utc_offset = f.utc_offset, time_zone = f.time_zone, live_photo = f.live_photo, origin = f.origin, "
      "origin_app = f.origin_app, received = f.received, "
      "location_name = COALESCE(registry_items.location_name, f.location_name), "
      "no_location = CASE WHEN f.no_location = 1 THEN 1 ELSE registry_items.no_location END, "
      "latitude = CASE WHEN f.no_location = 1 THEN NULL ELSE registry_items.latitude END, "
      "longitude = CASE WHEN f.no_location = 1 THEN NULL ELSE registry_items.longitude END "
      "FROM photo_facts AS f WHERE f.photo_uuid = registry_items.photo_uuid";
  if (path_text) sql += " AND registry_items.file_path = ?1";
  auto st = db.prepare_cached(sql);
  if (!st) return fail(st.error());
  if (path_text)
    if (auto r = st->bind_text(1, *path_text); !r) return r;
  return st->run();
}

Result<> upsert_item_row(Connection& db, const std::filesystem::path& path, std::string_view table) {
  auto row = build_item_row(path);
  if (!row) return fail(row.error());

  auto tx = Savepoint::begin(db);
  if (!tx) return fail(tx.error());
  // Search rows belong to registry_items; a rebuild table gets its own when it is swapped in.
  if (table != "registry_items") {
    auto st = db.prepare_cached(item_row_upsert_sql(table));
    if (!st) return fail(st.error());
    if (auto r = bind_item_row(*st, *row); !r) return r;
    if (auto r = st->run(); !r) return r;
    return tx->commit();
  }
  auto stored = stored_row_differences(db, *row);
  if (!stored) return fail(stored.error());
  if (!stored->rowid) {
    auto st = db.prepare_cached(item_row_upsert_sql(table));
    if (!st) return fail(st.error());
    if (auto r = bind_item_row(*st, *row); !r) return r;
    if (auto r = st->run(); !r) return r;
    if (auto r = apply_photo_facts(db, row->file_path); !r) return r;
    if (auto r = insert_fts_row(db, db.last_insert_rowid(), *row); !r) return r;
    return tx->commit();
  }
  const auto rowid = *stored->rowid;
  if (auto r = update_changed_columns(db, rowid, *row, stored->changed); !r) return r;
  if (auto r = apply_photo_facts(db, row->file_path); !r) return r;
  if (stored->search_text_changed) {
    if (auto r = delete_fts_row(db, rowid, row->file_path); !r) return r;
    if (auto r = insert_fts_row(db, rowid, *row); !r) return r;
  }
  return tx->commit();
}

Result<> upsert_registry_items_row(Connection& db, const std::filesystem::path& path) {
  return upsert_item_row(db, path, "registry_items");
}

void maybe_checkpoint_wal(const RegistryIndex& index, Connection& db) {
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard guard(index.last_checkpoint->mutex);
    auto& at = index.last_checkpoint->at;
    if (at && std::chrono::duration_cast<std::chrono::seconds>(now - *at) < kCheckpointInterval) return;
    at = now;
  }
  wal_checkpoint(db);
}

Result<> registry_upsert_item(const RegistryIndex& index, const std::filesystem::path& path) {
  auto lock = index.lock();
  auto& db = lock.db();
  if (auto r = upsert_item_row(db, path, "registry_items"); !r) return r;
  if (rebuild_table_exists(db)) {
    TV_DEBUG(kLog, "Rebuild in progress, also inserting into registry_items_new: {}", path.string());
    if (auto r = upsert_item_row(db, path, "registry_items_new"); !r) return r;
  }
  maybe_checkpoint_wal(index, db);
  return {};
}

Result<> delete_item_rows(Connection& db, const std::string& key) {
  auto tx = Savepoint::begin(db);
  if (!tx) return fail(tx.error());
  const auto rowid = item_rowid(db, key);
  if (auto r = delete_by_path(db, "registry_items", key); !r) return r;
  if (rebuild_table_exists(db))
    if (auto r = delete_by_path(db, "registry_items_new", key); !r) return r;
  if (rowid) (void)delete_fts_row(db, *rowid, key);  // best effort: the item row is what readers list
  return tx->commit();
}

Result<> registry_delete_item(const RegistryIndex& index, const std::filesystem::path& path) {
  auto lock = index.lock();
  auto& db = lock.db();
  if (auto r = delete_item_rows(db, path_text(path)); !r) return r;
  maybe_checkpoint_wal(index, db);
  return {};
}

}  // namespace tavrin::services
