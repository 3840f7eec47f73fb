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
#include <vector>

#include "base/error.h"

struct stat;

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
// The overlay's marks in an upper folder: a whiteout (a character device 0/0) stands for a removed
// entry; an opaque folder hides the lower's entries beneath it (trusted.* as root in the first
// namespace, user.* in a user namespace).
bool is_overlay_whiteout(const struct stat& st);
bool is_overlay_opaque(int folder);

enum class LayerRead { lower, upper, removed };
LayerRead round_layer_read(const std::filesystem::path& upper, const std::filesystem::path& relative);

// `path` (absolute) as the running rounds see it where it lies in the vault `vault`, their
// layers' lower (`uppers`: their upper folders, in order): from the first upper that holds its own
// entry there (`upper`, with `relative` below it), removed when that layer removed it, else the
// vault's own. A path outside the vault is the vault's own too.
struct RoundsSee {
  LayerRead read = LayerRead::lower;
  std::filesystem::path upper;
  std::filesystem::path relative;
};
RoundsSee as_rounds_see(const std::filesystem::path& vault, const std::filesystem::path& path,
                        const std::vector<std::filesystem::path>& uppers);

// Removes the layer of `session` in `folder`, whatever the round and the overlay left in it
// (the overlay's own work folder is made unreadable by the kernel), following no link. Nothing
// when it is not there.
void remove_round_layer(const std::filesystem::path& folder, std::string_view session);

}  // namespace tavrin::services::vault
