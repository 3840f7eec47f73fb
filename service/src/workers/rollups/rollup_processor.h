// The rollup processor: finds the first pending rollup note (days before weeks before months
// before years), locks it, writes its body and marks it done.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "workers/rollup_frontmatter.h"
#include "workers/rollups/rollup_dates.h"

namespace tavrin::workers::rollup_processor {

struct PendingRollup {
  std::filesystem::path path;
  std::string kind;  // the `type` of the folder it was found in
  RollupFrontmatter frontmatter;
};

struct RollupContext {
  std::filesystem::path registry_dir;
  std::filesystem::path notes_dir;
  // Publishes "rollup-updated" with the note's path; may be empty.
  std::function<void(const std::string& path)> rollup_updated;
  // The daily body; empty means build_daily_rollup on the registry index.
  std::function<Result<std::string>(const Date&)> build_day;
};

// The first note whose `type` is its folder's kind and whose status is exactly "pending".
// An unreadable note ends the search with its error; a note that does not parse is passed over.
Result<std::optional<PendingRollup>> find_pending_rollup(const std::filesystem::path& notes_dir);

// Blocking. Both writes go through a temporary sibling. Keys the record does not know are kept
// after the known ones. A note whose lock is no longer ours when its body is ready, or that a
// person marked with `entry_edited: true` meanwhile, is left as it is (logged).
Result<> process_rollup(const PendingRollup& rollup, const RollupContext& context);

// One pass: the processed kind, or none when nothing is pending.
Result<std::optional<std::string>> rollup_processor_pass(const RollupContext& context);

// After the sources of `days` changed: their done day notes, and the done notes of the ISO
// weeks they fall in, go back to pending so the processor builds them again (days before weeks,
// as always). Pending notes, notes in work, notes marked `entry_edited: true` and missing ones
// are left alone. Blocking; returns the notes reopened.
std::vector<std::filesystem::path> reopen_rollups_for_days(const std::filesystem::path& notes_dir,
                                                           const std::set<Date>& days);

}  // namespace tavrin::workers::rollup_processor
