// The incremental catch-up: re-indexes the asset notes whose modification time differs from the
// stored one, and drops the rows of notes that no longer exist.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/store/time_entries.h"

namespace tavrin::services {

// Holds the connection lock only while it reads the stored times and while it writes; the folder
// walk runs without it. Returns the number of notes re-indexed. `progress` may be empty.
Result<std::int64_t> registry_incremental_update(const SharedIndexConnection& conn,
                                                 const std::filesystem::path& registry_dir,
                                                 const IndexProgress& progress);

}  // namespace tavrin::services
