/*
 * Brings the period-close tables in line with the notes on disk in two steps: the listed notes are
 * indexed first, then the paths the tables still hold are checked for removal. The connection's
 * map of modification times links the calls: a note enters it only after a successful index and
 * leaves it only with its rows, so a note that failed is tried again next time.
 */
#include "services/registry_index/rebuild/period_close_catch_up.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "base/log.h"
#include "services/registry_index/rebuild/rebuild_passes.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/item_row.h"
#include "services/registry_index/store/period_close.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

std::unordered_set<std::string> indexed_paths(utils::sqlite::Connection& db) {
  std::unordered_set<std::string> out;
  auto st = db.prepare(
      "SELECT file_path FROM period_close_runs UNION SELECT file_path FROM period_close_materials");
  if (!st) return out;
  while (st->step().value_or(false))
    if (auto p = st->text(0)) out.insert(std::move(*p));
  return out;
}

}  // namespace

std::int64_t catch_up_period_close(IndexConnection& conn, const std::filesystem::path& notes_dir) {
  const auto notes = list_period_close_notes(notes_dir);
  if (!notes) return 0;
  auto& db = conn.db;
  auto& seen = conn.period_close_mtimes;
  std::int64_t indexed = 0, removed = 0;
  std::unordered_set<std::string> listed;
  for (const auto& note : *notes) {
    auto key = path_text(note);
    const auto mtime = file_mtime_seconds(note);
    // Recorded before the unchanged and failed branches, so neither kind of note is taken for a
    // removed one in the loop below.
    listed.insert(key);
    if (auto it = seen.find(key); it != seen.end() && it->second == mtime) continue;
    if (auto r = index_period_close_file(db, note); !r) {
      TV_WARN(kLog, "Failed to index period-close file {}: {}", key, r.error().to_string());
      continue;
    }
    seen[std::move(key)] = mtime;
    ++indexed;
  }
  for (const auto& key : indexed_paths(db)) {
    std::error_code ec;
    // A path the listing did not give is looked up once more, and an error of that lookup also
    // keeps its rows: only a definite absence removes them.
    if (listed.contains(key) || std::filesystem::exists(key, ec) || ec) continue;
    bool ok = true;
    for (auto table : {"period_close_runs", "period_close_materials"}) {
      auto st = db.prepare_cached(std::string("DELETE FROM ") + table + " WHERE file_path = ?1");
      ok = ok && st && st->bind_text(1, key) && st->run();
    }
    if (!ok) continue;
    seen.erase(key);
    ++removed;
  }
  if (indexed + removed > 0)
    TV_INFO(kLog, "Period-close catch-up: indexed {} files, removed the rows of {}", indexed, removed);
  return indexed + removed;
}

}  // namespace tavrin::services
