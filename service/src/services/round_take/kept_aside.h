// Local files a move of the work tree would write over without git knowing them: files git
// ignores, which a safe checkout overwrites, and untracked files identical to what is coming,
// which needlessly stop one. Include only from .cpp files (libgit2 types).
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "services/vault/git_util.h"

namespace tavrin::services::vault {
struct VaultRepo;
}  // namespace tavrin::services::vault

namespace tavrin::services::round_take {

// Moves every ignored local file at a path that `target` brings in (relative to `from`; every
// path of `target` when `from` is null) and whose bytes differ from the incoming ones to a free
// name under "Sync conflicts/", before anything is written over it. Returns the paths moved
// (vault-relative), or the error that stopped it; a file is never removed without its copy.
Result<std::vector<std::string>> set_aside_ignored_files(const vault::VaultRepo& repo, git_tree* from,
                                                         git_tree* target);

// Of the untracked files in the way of checking out `target`, those whose bytes and kind are
// exactly those `target` writes there; the rest stay in `in_the_way`.
std::vector<std::string> take_identical_files(const vault::VaultRepo& repo, git_tree* target,
                                              std::vector<std::string>& in_the_way);

// A free vault-relative name for a copy of `path` under "Sync conflicts/": the same path there,
// or with " (2)", " (3)" … before the extension when taken.
std::string free_conflict_copy_path(const vault::VaultRepo& repo, const std::string& path);

}  // namespace tavrin::services::round_take
