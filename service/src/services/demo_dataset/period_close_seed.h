// Seeding the period-close fixtures of the demo dataset (closed bookkeeping periods, their
// books and round file, and the question cards a close raises) into a vault's
// Notes/bookkeeping, replacing the periods the fixtures hold and pruning the ones they dropped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services::demo {

// One entry of a bookkeeping folder.
struct PeriodEntry {
  std::string name;                   // file name, invalid UTF-8 replaced
  bool is_folder = false;             // links followed
  std::vector<std::string> children;  // names inside a folder; empty for a file or unreadable folder
};

// The folder's entries; empty when it cannot be read.
std::vector<PeriodEntry> list_period_entries(const std::filesystem::path& folder);

// The relative period names of the entries, sorted by bytes: a folder named as a period gives
// its name, any other folder except "books" gives "<name>/<child>" for each child; files at the
// top are ignored.
std::vector<std::string> period_entry_names(std::span<const PeriodEntry> entries);

struct PeriodCloseSeed {
  std::string latest_period;  // the name whose last "/"-segment is greatest
  std::size_t copied = 0;
  std::size_t pruned = 0;
  friend bool operator==(const PeriodCloseSeed&, const PeriodCloseSeed&) = default;
};

// Copies fixtures/kovrix/period-close/Notes/bookkeeping below `dataset_root` into the vault's
// Notes/bookkeeping: each fixture period replaces the vault's whole, "books" and "round.md" are
// replaced, and vault periods the fixtures do not hold are removed. None when there are no
// fixtures or no periods in them. Errors (with the system's message): the target folder could
// not be made, a copy failed; periods copied before a failure stay.
Result<std::optional<PeriodCloseSeed>> seed_period_close(const std::filesystem::path& dataset_root,
                                                         const std::filesystem::path& vault);

// The demo vault has one identity, the household its seed configures, so the provisioning passes
// kDemoPersonId and kDemoHouseholdSlug.
// Copies the fixtures' question cards of `person_id` (files with extension "md") into
// Registry/<identity_id>/questions of the vault, after removing the cards there named
// "q-*.md". Returns the number copied; every failure only lowers the count (0 for a blank or
// unsafe person or identity, or no cards).
std::size_t seed_period_close_questions(const std::filesystem::path& dataset_root,
                                        const std::filesystem::path& vault, std::string_view person_id,
                                        std::string_view identity_id);

}  // namespace tavrin::services::demo
