/*
 * Builds and moves the index record, decides whether a full build is due and truncates the
 * write-ahead log. The rebuild check trusts the in-memory flag first and asks the database only
 * when that is clear, taking the connection lock itself. The checkpoint takes a bare connection
 * instead, so its caller must already hold that lock.
 */
#include "services/registry_index/store/registry_index.h"

#include "base/log.h"

namespace tavrin::services {

namespace {
constexpr std::string_view kLog = "tavrin::services::registry_index";
}

std::filesystem::path notes_dir_for(const std::filesystem::path& registry_dir) {
  auto dir = registry_dir;
  // A trailing slash leaves an empty filename, so one parent step only removes the slash:
  // "a/Registry/" becomes "a/Registry", and the result is "a/Notes".
  if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();  // "a/Registry/"
  if (!dir.has_relative_path()) return registry_dir;                            // empty or a root: no parent
  return dir.parent_path() / "Notes";
}

// `notes_dir` is computed from the member `registry_dir`, not from the moved-from parameter, so
// `registry_dir` must stay declared before it.
RegistryIndex::RegistryIndex(std::filesystem::path dir, utils::sqlite::Connection db)
    : registry_dir(std::move(dir)),
      notes_dir(notes_dir_for(registry_dir)),
      conn(std::make_shared<IndexConnection>(std::move(db))),
      last_checkpoint(std::make_unique<CheckpointClock>()) {}

// Atomics cannot be moved, so their values are loaded and stored anew. The mutexes sit behind
// pointers and keep their addresses.
RegistryIndex::RegistryIndex(RegistryIndex&& other) noexcept
    : registry_dir(std::move(other.registry_dir)),
      notes_dir(std::move(other.notes_dir)),
      conn(std::move(other.conn)),
      last_checkpoint(std::move(other.last_checkpoint)),
      build_in_progress(other.build_in_progress.load()),
      needs_rebuild(other.needs_rebuild.load()) {}

bool check_needs_rebuild(const RegistryIndex& index) {
  if (index.needs_rebuild.load()) return true;
  auto lock = index.lock();
  // A full build that started and never finished (the service was killed) leaves its marker.
  auto st = lock.db().prepare_cached(
      "SELECT value, EXISTS(SELECT 1 FROM index_metadata WHERE key = 'full_build_unfinished') "
      "FROM index_metadata WHERE key = 'schema_version'");
  if (!st) return true;
  auto row = st->step();
  if (!row || !*row) return true;
  auto value = st->text(0);
  // An unreadable marker counts as an unfinished build, so doubt leads to a rebuild.
  const bool unfinished = st->int64(1).value_or(1) != 0;
  st->reset();
  return !value || *value != kRegistrySchemaVersion || unfinished;
}

void wal_checkpoint(utils::sqlite::Connection& db) {
  auto start = std::chrono::steady_clock::now();
  auto r = db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!r) {
    TV_WARN(kLog, "SQLite WAL checkpoint failed (non-fatal): {}", r.error().to_string());
    return;
  }
  auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  TV_INFO(kLog, "SQLite WAL checkpoint complete in {:.1f}ms", elapsed.count());
}

}  // namespace tavrin::services
