// A round's work left uncommitted in its layer (round_layer.h), taken back with its commits: the
// upper folder read beneath its root through no link, its regular files as changes, overlay
// whiteouts (a character device 0/0) as deletions, an opaque folder as one that hides what the
// lower held beneath it. Each change is made, over the round's last commit, into one more commit
// "the round's work left uncommitted", which the take rebuilds with the same name rule as the
// round's own (round_checked_commits.h), so nothing reaches the person's branch unchecked. A
// file is a change only where it differs both from the round's last commit and from the person's
// file as it stands (a copy the overlay made of a file the round did not change is none). What
// the round may not change (round_change_rule.h) is not read at all; links, other special files,
// names or paths longer than a file system holds, what cannot be read and what goes beyond the
// layer's budget are left out and listed with why. The budget counts each file the take writes
// by its apparent size; a sparse file (its blocks far fewer than its size) is no note and is
// left out as such. A file the round adds where the vault's ignore rules keep files out of git
// (Media/) is no change of the commit: it is placed in the person's work tree beside git, untracked,
// as the person's own files there are (place_untracked_files).
// Include only from .cpp files (libgit2 types).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct git_repository;
struct git_oid;

namespace tavrin::services::round_take {

struct RoundChangeRule;

// The longest path below the vault a change may have, as Linux holds one.
inline constexpr std::size_t kLayerPathLimit = 4096;
// A round's layer holds this much unless the person's settings say otherwise.
inline constexpr std::uint64_t kDefaultRoundLayerBytes = std::uint64_t{1024} << 20;
// Why a file beyond what is left of the budget is left out.
inline constexpr std::string_view kOverLayerBudget = "beyond what the round's space held";
// Why a sparse file is left out.
inline constexpr std::string_view kSparseFile =
    "a sparse file (its blocks far fewer than its size), which is no note";

struct LeftOutPath {
  std::string path;
  std::string reason;  // in the person's words
};

// A file of the layer that goes beside git: its path below the vault and its size.
struct UntrackedFile {
  std::string path;
  std::uint64_t size = 0;
};

struct LayerCommit {
  std::optional<std::string> commit;     // made in `view`; none when the layer holds no change
  std::vector<LeftOutPath> left_out;     // paths not taken, and why
  std::vector<UntrackedFile> untracked;  // files to place beside git, within the budget
};

// Reads the upper folder `upper` (none there: no change) and, when it holds changes, writes the
// commit over `tip` (the round's, read from `view`, which also takes the new objects) whose tree
// is `tip`'s with them, its changed files together within `budget` bytes. `person` is the vault's
// work tree; `ignored` tells a path its ignore rules keep out of git (none: none is). Fails when
// an object cannot be written.
Result<LayerCommit> commit_layer_changes(git_repository* view, const git_oid& tip,
                                         const std::filesystem::path& upper,
                                         const std::filesystem::path& person, const RoundChangeRule& rule,
                                         std::uint64_t budget,
                                         const std::function<bool(const std::string&)>& ignored = {});

// Places each of `files` from the upper folder `upper` in the person's work tree `person`, as the
// round left it, read and written beneath both through no link: a file where none stands, its
// folders made as needed; one the same as the person's file there already is placed. Answers
// what was left out and why (the person's own file stands there, or it could not be written);
// a full disk fails.
Result<std::vector<LeftOutPath>> place_untracked_files(const std::filesystem::path& upper,
                                                       const std::filesystem::path& person,
                                                       const std::vector<UntrackedFile>& files);

}  // namespace tavrin::services::round_take
