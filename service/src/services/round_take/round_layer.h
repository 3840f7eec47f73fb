// An unattended round's layer of the vault: its sandbox shows the vault's work tree as an overlay
// whose lower folder is the person's live work tree (read-only, so the person's newer writes reach
// the round) and whose upper folder is the round's own, so that nothing the round writes reaches
// the person's work tree, or any program acting on it, before the take-back has checked it.
//
// The layer is "<folder>/<session>.layer" in the rounds' layers folder, "<data>/Quobel/round-layers",
// apart from the round's repository among the session files; no sandbox sees that folder.
// Over it lies a space of the round's own, a tmpfs of bounded size held by a keeper process
// (platform/layer_keeper.h), holding "upper" (the round's changes: files, overlay whiteouts for
// deletions, opaque folders) and "work" (the overlay's own scratch): a round that fills it fills
// only its own space, never the person's disk. The keeper outlives the round and the service, so
// the layer is there for the take-back; it is made with the round's repository and removed, its
// space freed, with the round's take record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/layer_keeper.h"

struct stat;

namespace tavrin::services::vault {

// "<folder>/<session>.layer".
std::filesystem::path round_layer_folder(const std::filesystem::path& folder, std::string_view session);
// Where the service reads the round's upper folder: in its space, through the keeper while that
// runs; else "<folder>/<session>.layer/upper" (a layer whose space is gone holds nothing there).
std::filesystem::path layer_upper(const std::filesystem::path& folder, std::string_view session);

// A layer made for a round: its upper and work folders as its sandbox mounts them (inside the
// keeper's namespace), and the keeper.
struct MadeRoundLayer {
  std::filesystem::path upper;
  std::filesystem::path work;
  platform::LayerKeeper keeper;
};

// Makes the layer of `session` in `folder`, the folder 0700 with a space of `bytes` of its own
// over it; fails when the layer is there already (busy: a name claimed twice) or cannot be made
// (unavailable: no space of the round's own can be made here), leaving nothing behind.
Result<MadeRoundLayer> make_round_layer(const std::filesystem::path& folder, std::string_view session,
                                        std::uint64_t bytes);

// The keeper of the layer of `session`, while it runs; with `recorded`, as its record says
// whether or not it runs.
std::optional<platform::LayerKeeper> round_layer_keeper(const std::filesystem::path& folder,
                                                        std::string_view session, bool recorded = false);

// The size of the layer's space in bytes when the round filled it (less than a 128th of it, or
// 64 KiB, or no inode left); none when it did not or the space cannot be read.
std::optional<std::uint64_t> round_layer_full(const std::filesystem::path& folder, std::string_view session);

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

// `path` (absolute) as the round whose upper folder is `upper` sees it where it lies in the vault
// `vault`, its layer's lower: from the upper when the layer holds its own entry there (`upper`,
// with `relative` below it), removed when the layer removed it, else the vault's own. A path
// outside the vault, or no upper, is the vault's own too.
struct RoundsSee {
  LayerRead read = LayerRead::lower;
  std::filesystem::path upper;
  std::filesystem::path relative;
};
RoundsSee as_round_sees(const std::filesystem::path& vault, const std::filesystem::path& path,
                        const std::filesystem::path& upper);

// Removes the layer of `session` in `folder`: its keeper ended (the space freed, waited for), then
// whatever is left in the folder (a layer of an older run, on the disk, with the overlay's own
// work folder made unreadable by the kernel), following no link. Nothing when it is not there.
void remove_round_layer(const std::filesystem::path& folder, std::string_view session);

}  // namespace tavrin::services::vault
