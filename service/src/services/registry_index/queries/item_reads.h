// Reads of asset items: the timeline's filtered list, lookups by source-file hash, path and
// photo uuid, and counts. Each takes the connection lock for its whole run. Lists skip rows
// they cannot decode (with a warning); SQLite's own errors are returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "services/registry_index/queries/timeline_item.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

struct ItemTypeCounts {
  std::int64_t photos = 0;
  std::int64_t videos = 0;
  std::int64_t voice_memos = 0;
  std::int64_t time_entries = 0;
};

struct PhotoLookup {
  std::string file_path;
  std::optional<std::int64_t> captured_at;
};

// Asset items (never time entries or breadcrumbs), newest first. `start_date` and `end_date`
// are "%Y-%m-%d" local days, both included; one that does not read sets no bound.
Result<std::vector<TimelineItem>> registry_get_items(const RegistryIndex& index, std::uint32_t page,
                                                     std::uint32_t per_page,
                                                     const std::optional<std::string>& item_type,
                                                     const std::optional<std::string>& start_date,
                                                     const std::optional<std::string>& end_date,
                                                     const std::optional<std::string>& status);

// All items whose source_file_xxhash is `hash`, newest first.
Result<std::vector<TimelineItem>> registry_find_by_hash(const RegistryIndex& index, const std::string& hash);

// The capture time of the item keyed `file_path`; none when not indexed or not dated.
Result<std::optional<std::int64_t>> registry_captured_at(const RegistryIndex& index,
                                                         const std::string& file_path);

Result<std::optional<PhotoLookup>> registry_find_by_photo_uuid(const RegistryIndex& index,
                                                               const std::string& photo_uuid);

// Zeros on an empty table.
Result<ItemTypeCounts> registry_counts_by_type(const RegistryIndex& index);
Result<std::int64_t> registry_item_count(const RegistryIndex& index);
// True also when the count fails, so callers treat a broken index like an empty one.
bool registry_is_empty(const RegistryIndex& index);
Result<std::int64_t> registry_visible_photo_count(const RegistryIndex& index);
Result<std::int64_t> registry_time_entry_count(const RegistryIndex& index);

}  // namespace tavrin::services
