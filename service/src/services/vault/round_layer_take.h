// A round's work left uncommitted in its layer (round_layer.h), taken back with its commits: the
// upper folder read beneath its root through no link, its regular files as changes, overlay
// whiteouts (a character device 0/0) as deletions, an opaque folder as one that hides what the
// lower held beneath it. Each change is made, over the round's last commit, into one more commit
// "the round's work left uncommitted", which the take rebuilds with the same name rule as the
// round's own (round_checked_commits.h), so nothing reaches the person's branch unchecked. A
// file is a change only where it differs both from the round's last commit and from the person's
// file as it stands (a copy the overlay made of a file the round did not change is none). Links,
// other special files, names or paths longer than a file system holds and what cannot be read
// are left out and listed. Include only from .cpp files (libgit2 types).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

struct git_repository;
struct git_oid;

namespace tavrin::services::vault {

// The longest path below the vault a change may have, as Linux holds one.
inline constexpr std::size_t kLayerPathLimit = 4096;

struct LayerCommit {
  std::optional<std::string> commit;  // made in `view`; none when the layer holds no change
  std::vector<std::string> left_out;  // paths not taken, and why
};

// Reads the upper folder `upper` (none there: no change) and, when it holds changes, writes the
// commit over `tip` (the round's, read from `view`, which also takes the new objects) whose tree
// is `tip`'s with them. `person` is the vault's work tree. Fails when an object cannot be written.
Result<LayerCommit> commit_layer_changes(git_repository* view, const git_oid& tip,
                                         const std::filesystem::path& upper,
                                         const std::filesystem::path& person);

}  // namespace tavrin::services::vault
