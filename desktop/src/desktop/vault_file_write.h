// Writing a file of the vault whole, as the person's answers and OKs are written: through a
// temporary sibling renamed over the file, so a crash or a full disk leaves the old text or the new
// one, never half of either. The write stays beneath the vault: a folder on the way or the file
// itself that is a link is refused, since a sync peer can commit a link that points out of it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::desktop {

// The step that renames the written sibling over the file (names within the open folder
// `dir_fd`); tests pass one that fails.
using VaultRename = std::function<Result<void>(int dir_fd, const std::string& from, const std::string& to)>;

// Makes the folder `relative` below `vault` and its missing parents, never through a link:
// "<folder>: <reason>" (io) when a part cannot be made or is a link.
Result<void> make_vault_folder(const std::filesystem::path& vault, const std::filesystem::path& relative);

// Replaces <vault>/<relative> by `contents`; an existing file keeps its permission bits. Its
// folder must exist. Fails (io) with "<file>: <reason>": the folder is not reached beneath the
// vault, the file is a link or no regular file, or the write or rename failed; the file then
// keeps its old contents. A null `rename` renames as the system does.
Result<void> rewrite_vault_file(const std::filesystem::path& vault, const std::filesystem::path& relative,
                                std::string_view contents, const VaultRename& rename = nullptr);

}  // namespace tavrin::desktop
