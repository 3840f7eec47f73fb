// The full rebuild: every asset note and time entry into a fresh registry_items_new while the old
// registry_items keeps serving reads, then one swap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/error.h"
#include "services/registry_index/store/owner_identity.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/store/time_entries.h"

namespace tavrin::services {

// The passes that follow the item swap and never fail the rebuild: entity notes (returns the
// notes written) and period-close files. Each gets the locked connection and the folder it reads.
struct RebuildPasses {
  std::function<std::int64_t(utils::sqlite::Connection&, const std::filesystem::path& registry_dir)> entities;
  std::function<void(utils::sqlite::Connection&, const std::filesystem::path& notes_dir)> period_close;
};

// Connection settings for the length of a run; the connection's own values come back after it.
// Chosen with registry_rebuild_bench on a 100,000-note vault, settings taken in turn so the
// machine's drift falls on all alike: SQLite's own 2 MiB page cache and no sort helper threads
// rebuilt in 1.49-1.61x the engine floor, 16 MiB in 1.39-1.78x, 64 MiB in 1.74-1.83x with or
// without two sort threads. A large cache costs more in fresh memory than it saves in spills.
struct RebuildSettings {
  std::int64_t cache_kib = 2000;  // page cache
  int sort_threads = 0;           // helper threads for the index builds' sorts
};

struct FullRebuildInputs {
  SharedIndexConnection conn;
  std::filesystem::path registry_dir;
  std::filesystem::path notes_dir;
  IndexProgress progress;
  IdentitySource identities = configured_identities;
  RebuildPasses passes;
  RebuildSettings settings = {};
};

// Holds the connection lock for the whole run. Returns the note rows plus the time entries now in
// registry_items. On failure the old table is untouched, the transaction is rolled back and the
// connection's synchronous setting is back to NORMAL.
Result<std::int64_t> registry_full_rebuild(const FullRebuildInputs& in);

}  // namespace tavrin::services
