// The registry index service record: one SQLite connection to registry_index.sqlite behind a
// mutex, plus the flags that steer full builds.
//
// Every index operation takes the connection mutex for its whole run (ConnectionLock), so
// statements of different operations never interleave. Blocking work (full build, incremental
// update) keeps a clone of `conn`; the connection closes when the last holder drops it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "utils/sqlite/connection.h"

namespace tavrin::services {

// Stored under "schema_version" in index_metadata; compared and written as text.
inline constexpr std::string_view kRegistrySchemaVersion = "20";

struct IndexConnection {
  explicit IndexConnection(utils::sqlite::Connection connection) : db(std::move(connection)) {}
  std::mutex mutex;
  utils::sqlite::Connection db;
  // Bookkeeping notes the catch-up indexed through this connection, with the modification time
  // each had then; under `mutex`.
  std::unordered_map<std::string, std::int64_t> period_close_mtimes;
};
using SharedIndexConnection = std::shared_ptr<IndexConnection>;

// Holds the connection mutex for as long as it lives.
class ConnectionLock {
 public:
  explicit ConnectionLock(IndexConnection& conn) : lock_(conn.mutex), db_(&conn.db) {}
  utils::sqlite::Connection& db() { return *db_; }

 private:
  std::unique_lock<std::mutex> lock_;
  utils::sqlite::Connection* db_;
};

// The instant of the last throttled WAL checkpoint, under its own small mutex.
struct CheckpointClock {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> at;
};

struct RegistryIndex {
  RegistryIndex(std::filesystem::path registry_dir, utils::sqlite::Connection db);
  // Moving is for handing a freshly opened index to its owner, before anyone shares it.
  RegistryIndex(RegistryIndex&& other) noexcept;
  RegistryIndex& operator=(RegistryIndex&&) = delete;

  std::filesystem::path registry_dir;
  std::filesystem::path notes_dir;  // registry_dir's parent joined with "Notes"
  SharedIndexConnection conn;
  std::unique_ptr<CheckpointClock> last_checkpoint;
  std::atomic<bool> build_in_progress{false};
  std::atomic<bool> needs_rebuild{false};

  ConnectionLock lock() const { return ConnectionLock(*conn); }
};

// The Notes folder beside a registry folder; the registry folder itself when it has no parent.
std::filesystem::path notes_dir_for(const std::filesystem::path& registry_dir);

// True when the index must be rebuilt in full: the flag is set, the stored schema version is
// missing, unreadable or not the current one, or a full build started and never finished.
// Never fails.
bool check_needs_rebuild(const RegistryIndex& index);

// Truncating WAL checkpoint; logs its outcome, never fails. The caller holds the lock.
void wal_checkpoint(utils::sqlite::Connection& db);

}  // namespace tavrin::services
