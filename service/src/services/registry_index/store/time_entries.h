// Time entries and breadcrumbs: rows made from the data.json files under parsed-time-logs, in
// bulk for the full rebuild and file by file when one data file changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "services/registry_index/store/owner_identity.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

// Whole percentage 0..100 and a message; may be called from several threads at once.
using IndexProgress = std::function<void(unsigned, std::string_view)>;

// The full rebuild's time entries, in two halves so it can read the data files while it inserts
// notes. read_time_logs parses every data.json below `folder` on two threads (the note parse has
// the other cores), touching no database and logging nothing; insert_time_entries_bulk logs both
// halves in order and inserts the entries into registry_items_new, inside the caller's
// transaction, returning the number inserted. The caller holds the lock.
struct TimeLogRead;
struct TimeLogReadDeleter {
  void operator()(TimeLogRead* read) const;
};
using TimeLogReadPtr = std::unique_ptr<TimeLogRead, TimeLogReadDeleter>;
TimeLogReadPtr read_time_logs(const std::filesystem::path& folder);
Result<std::int64_t> insert_time_entries_bulk(utils::sqlite::Connection& db, TimeLogReadPtr read,
                                              const IdentitySource& identities,
                                              const IndexProgress& progress);

// Replaces the rows of one data file in registry_items with its current entries. The file is
// read before the lock is taken; a large one is inserted in batches, each under the lock in its
// own transaction. A file that cannot be read or parsed changes nothing; one that is gone loses
// its rows. `touched`, when given,
// receives the capture instants (epoch seconds) of the rows removed and of the rows added.
Result<std::int64_t> registry_update_time_entries(const RegistryIndex& index,
                                                  const std::filesystem::path& path,
                                                  const IdentitySource& identities = configured_identities,
                                                  std::vector<std::int64_t>* touched = nullptr);

}  // namespace tavrin::services
