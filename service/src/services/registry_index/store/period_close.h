// Period-close rows of the index: one run row per bookkeeping run note and one material row
// per ledger line, receipt or deliverable note, plus the watcher's change-set step.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

// The set of books a bookkeeping note belongs to: the component after the last "bookkeeping",
// unless it is a period name; the empty text for the implicit set.
std::string books_from_path(const std::filesystem::path& path);

// Amount texts as people write them ("1 234,50 kr", "$1,234.50", "-45,00"); none when no
// number is left after normalising.
std::optional<double> parse_amount_text(std::string_view text);

// Reads one note and writes its run or material row. The caller holds the lock.
Result<> index_period_close_file(utils::sqlite::Connection& db, const std::filesystem::path& path);

// index_period_close_file under the lock (the file is read while it is held).
Result<> registry_upsert_period_close_file(const RegistryIndex& index, const std::filesystem::path& path);

// Removes the run rows, then the material rows, keyed by the path. Takes the lock.
Result<> registry_delete_period_close_file(const RegistryIndex& index, const std::filesystem::path& path);

struct WatchedChangeFlags {
  bool period_close = false;
  bool entities = false;
};

// Paths inside `bookkeeping_dir` go to the period-close operations, all others to the entity
// operations. Failures are logged and the next path is processed.
WatchedChangeFlags apply_watched_changes(std::span<const std::filesystem::path> changed,
                                         std::span<const std::filesystem::path> removed,
                                         const std::optional<std::filesystem::path>& bookkeeping_dir,
                                         const RegistryIndex& index);

}  // namespace tavrin::services
