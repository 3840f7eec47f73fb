// The merge plan: when this machine's branch and the other machine's have both moved, the two
// commits are merged in memory and every conflicting file is resolved by a fixed order of
// strategies (git's line merge, the "app-regenerated" attribute, the per-file merge rules, and
// finally keeping both copies). The plan lists every file the merge changes, with the reason.
// Building it never touches the work tree, the index file or any reference; it only adds blobs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"

struct git_index;

namespace tavrin::services::vault {

struct VaultRepo;

enum class PlanAction : std::uint8_t {
  taken_from_theirs,
  merged_by_lines,
  resolved_by_rule,
  kept_change,
  conflict,
  kept_both_copies,
};

constexpr auto describe_enum(PlanAction) {
  using W = codec::EnumWord<PlanAction>;
  return std::array{W{PlanAction::taken_from_theirs, "taken-from-theirs"},
                    W{PlanAction::merged_by_lines, "merged-by-lines"},
                    W{PlanAction::resolved_by_rule, "resolved-by-rule"},
                    W{PlanAction::kept_change, "kept-change"},
                    W{PlanAction::conflict, "conflict"},
                    W{PlanAction::kept_both_copies, "kept-both-copies"}};
}
constexpr std::string_view enum_name(PlanAction) {
  return "PlanAction";
}

struct PlanEntry {
  std::string path;  // vault-relative, '/'-separated
  PlanAction action = PlanAction::taken_from_theirs;
  std::string detail;  // shown to the user
  friend bool operator==(const PlanEntry&, const PlanEntry&) = default;
};

template <class V>
void describe(V& v, PlanEntry& r) {
  v.record("PlanEntry");
  v(codec::field("path", r.path));
  v(codec::field("action", r.action));
  v(codec::field("detail", r.detail));
}

struct IndexFree {
  void operator()(git_index* index) const;
};

// Copies of the other machine's version of a file that could not be merged go here.
inline constexpr std::string_view kSyncConflictsFolder = "Sync conflicts";

struct MergePlan {
  std::unique_ptr<git_index, IndexFree> index;  // in memory; every path resolved
  std::string ours;                             // full hex ids
  std::string theirs;
  // Conflicting files in path order, then the conflict copies, then every other file that
  // differs from ours' commit.
  std::vector<PlanEntry> entries;
  std::size_t conflicts = 0;  // entries whose action is `conflict`
};

// Builds the plan of merging `theirs` into `ours` (hex commit ids). Fails with libgit2's error, or
// "conflict with neither side"; nothing outside the object store is changed.
Result<MergePlan> build_merge_plan(const VaultRepo& repo, const std::string& ours, const std::string& theirs);

}  // namespace tavrin::services::vault
