// Time entries and breadcrumbs: rows made from the data.json files under parsed-time-logs, in
// bulk for the full rebuild and file by file when one data file changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "services/registry_index/store/owner_identity.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

// Whole percentage 0..100 and a message; may be called from several threads at once.
using IndexProgress = std::function<void(unsigned, std::string_view)>;

// Parses every data.json below `folder` in parallel and inserts its entries into
// registry_items_new, inside the caller's transaction. Returns the number inserted. The caller
// holds the lock.
Result<std::int64_t> index_time_entries_bulk(utils::sqlite::Connection& db,
                                             const std::filesystem::path& folder,
                                             const IdentitySource& identities,
                                             const IndexProgress& progress);

// The same in two halves, so the full rebuild can read the data files while it inserts notes:
// reading and parsing touch no database and log nothing; the insert logs both halves, in order.
struct TimeLogRead;
struct TimeLogReadDeleter {
  void operator()(TimeLogRead* read) const;
};
using TimeLogReadPtr = std::unique_ptr<TimeLogRead, TimeLogReadDeleter>;
// `beside_other_work`: read on two threads instead of on every core.
TimeLogReadPtr read_time_logs(const std::filesystem::path& folder, bool beside_other_work);
Result<std::int64_t> insert_time_entries_bulk(utils::sqlite::Connection& db, TimeLogReadPtr read,
                                              const IdentitySource& identities, const IndexProgress& progress);

// Replaces the rows of one data file in registry_items with its current entries, in one
// transaction. Takes the lock. A file that cannot be read or parsed changes nothing.
Result<std::int64_t> registry_update_time_entries(const RegistryIndex& index,
                                                  const std::filesystem::path& path,
                                                  const IdentitySource& identities = configured_identities);

}  // namespace tavrin::services
