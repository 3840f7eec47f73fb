// Copies a folder of the demo dataset's cache into a vault.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.h"

namespace tavrin::services::demo {

// Copies `source` to `target`: a regular file over the target file (its parent folders made
// first), a folder entry by entry into the target folder (made with its parents). Symbolic links
// and special files are skipped wherever they stand, so a link in the dataset cannot pull files
// from outside it into the vault. Nothing is removed from the target. The first failure ends
// the copy and is returned with the system's message; what was copied before it stays.
Result<> copy_tree(const std::filesystem::path& source, const std::filesystem::path& target);

// The question cards of a dataset folder: its regular files (not links) whose extension is
// exactly "md". None when the folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> dataset_card_files(const std::filesystem::path& folder);

}  // namespace tavrin::services::demo
