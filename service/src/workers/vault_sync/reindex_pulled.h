// Re-indexing the notes a pull brought in or changed: each is written into the registry index
// again, as an entity when it is an entity note and as an item otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/async/rw_lock.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::services {
struct RegistryIndex;
}

namespace tavrin::workers::vault_sync {

struct ReindexSummary {
  std::uint64_t indexed = 0;
  std::uint64_t failed = 0;
  std::optional<std::string> first_error;  // "{path}: {error}" of the first failure
};

// True for Registry/{identity}/{sources|people|places|events|groups}/{note}, below the last
// component named "Registry".
bool is_registry_entity_path(const std::filesystem::path& path);

// Blocking. Writes each path that still exists (a file the pull deleted is skipped and counts
// nowhere); a failed path counts as failed and the loop goes on.
ReindexSummary reindex_pulled_files_blocking(const services::RegistryIndex& index,
                                             const std::vector<std::filesystem::path>& paths);

using RegistryIndexSlot = utils::AsyncSlot<std::shared_ptr<services::RegistryIndex>>;
using EmitEvent = std::function<void(const std::string& name, const std::string& payload_json)>;

// Starts the re-index task on `io` and returns at once; an empty `changed` does nothing. The
// task keeps the .md files among `changed` (vault-relative), writes them in chunks of 200, each
// on the blocking pool while holding the slot's read lock (an empty slot indexes nothing),
// emits "timeline-updated" and pauses 50 ms after each chunk, then logs the totals and emits
// "vault-sync-pulled".
void spawn_reindex_pulled_paths(boost::asio::io_context& io, std::vector<std::string> changed,
                                std::filesystem::path root, std::shared_ptr<RegistryIndexSlot> slot,
                                EmitEvent emit);

}  // namespace tavrin::workers::vault_sync
