// An unattended round's layer of the vault: its sandbox shows the vault's work tree as an overlay
// whose lower folder is the person's live work tree (read-only, so the person's newer writes reach
// the round) and whose upper folder is the round's own, so that nothing the round writes reaches
// the person's work tree, or any program acting on it, before the take-back has checked it.
//
// The layer lives beside the round's repository, in the session files folder only that session
// may write: "<folder>/<session>.layer", holding "upper" (the round's changes: files, overlay
// whiteouts for deletions, opaque folders) and "work" (the overlay's own scratch). It is made
// with the round's repository and removed with the round's take record.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tavrin::services::vault {

// "<folder>/<session>.layer".
std::filesystem::path round_layer_folder(const std::filesystem::path& folder, std::string_view session);
// Its "upper" and "work" folders.
std::filesystem::path layer_upper(const std::filesystem::path& folder, std::string_view session);
std::filesystem::path layer_work(const std::filesystem::path& folder, std::string_view session);

// Makes the layer of `session` in `folder`, each folder 0700; fails when the layer is there
// already (a name claimed twice) or cannot be made, leaving nothing behind.
Result<void> make_round_layer(const std::filesystem::path& folder, std::string_view session);

// How the entry `relative` below the vault (plain names, no "..") reads for the round whose upper
// folder is `upper`, as its overlay shows it: from the upper (a file or folder the round made
// there), removed (a whiteout, an opaque folder or a file of the upper on its way, or an entry
// there that is neither file nor folder: never followed), or from the lower, the person's.
// Each step is one name opened beneath `upper` through no link.
enum class LayerRead { lower, upper, removed };
LayerRead round_layer_read(const std::filesystem::path& upper, const std::filesystem::path& relative);

// Removes the layer of `session` in `folder`, whatever the round and the overlay left in it
// (the overlay's own work folder is made unreadable by the kernel), following no link. Nothing
// when it is not there.
void remove_round_layer(const std::filesystem::path& folder, std::string_view session);

}  // namespace tavrin::services::vault
