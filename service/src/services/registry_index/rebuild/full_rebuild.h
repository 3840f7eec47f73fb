// The full rebuild: every asset note and time entry into a fresh registry_items_new while the old
// registry_items keeps serving reads, then one swap.
#pragma once

#include <cstddef>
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

// How a run spends the machine, in one record (the rebuild bench sets it to compare settings).
// Notes are listed on a thread of their own and parsed in chunks by workers as the listing finds
// them, while the calling thread inserts the finished chunks in listing order, so the listing,
// the parse and the single-threaded database work overlap.
struct RebuildSettings {
  // Connection settings for the length of the run; the connection's own values come back after
  // it. Chosen with registry_rebuild_bench on a 100,000-note vault, settings taken in turn: the
  // default 2 MiB page cache and no sort helper threads rebuilt in 1.49-1.61x the engine floor,
  // 16 MiB in 1.39-1.78x, 64 MiB in 1.74-1.83x with or without two sort threads. A large cache
  // costs more in fresh memory than it saves in spills.
  std::int64_t cache_kib = 2000;  // page cache
  int sort_threads = 0;           // helper threads for the index builds' sorts
  // Notes a parse chunk holds.
  std::size_t chunk_files = 128;
  // How far the parse may run ahead of the insert, in chunks: enough that the inserting thread
  // never waits on a loaded machine, bounded so the parsed rows do not pile up in memory.
  std::uint32_t parse_ahead_chunks = 48;
  // How far the parse workers yield to the inserting thread: the run is bound by the database
  // work on that one thread, and under other load the parse must not take its core. Not
  // further: at load 14-38 on 8 cores, workers at niceness 19 fell so far behind that the insert
  // waited 2.5-17 s for them (0.3-1.8 s at 4), and 10 did no better than 4.
  int parse_niceness = 4;
  // Parse workers; 0 takes one per core but the inserting thread's and the search rows'.
  unsigned parse_workers = 0;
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
