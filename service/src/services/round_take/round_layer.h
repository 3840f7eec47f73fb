// An unattended round's layer of the vault: its sandbox shows the vault's work tree as an overlay
// whose lower folder is the person's live work tree (read-only, so the person's newer writes reach
// the round) and whose upper folder is the round's own, so that nothing the round writes reaches
// the person's work tree, or any program acting on it, before the take-back has checked it.
//
// The layer is "<folder>/<session>.layer" in the rounds' layers folder, "<data>/Quobel/round-layers",
// beside "<session>.start", the objects its repository starts from; no sandbox sees that folder.
// Over it lies a space of the round's own, a tmpfs of bounded size held by a keeper process
// (platform/layer_keeper.h), holding everything the round writes: "upper" (its changes: files,
// overlay whiteouts for deletions, opaque folders) and "work" (the overlay's own scratch), its
// "tmp", "var-tmp", "run" and "shm", "home" (its engine homes), "session" (its own folder),
// "browser" (the automation browser's), "reports" (for the browser check's round alone) and
// "repo.git" (its repository: kSpaceRepository). A round that fills it fills only its own space,
// never the person's disk. The keeper outlives the round and the service, so the layer is there
// for the take-back; it is made with the round's repository and removed, its space freed, with
// the round's take record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/layer_keeper.h"

struct stat;

namespace tavrin::services::round_take {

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

// Where the service reads and writes the place `place` (a path below the space's root, such as
// "home/claude" or "repo.git"; empty: the root) of the round's space: through its keeper while
// that runs; empty when the space is gone.
std::filesystem::path round_space_place(const std::filesystem::path& folder, std::string_view session,
                                        std::string_view place = {});

// The round's own repository in its space (round_repository.h), below the space's root.
inline constexpr std::string_view kSpaceRepository = "repo.git";

// "<folder>/<session>.start": the objects the round's repository starts from (the person's tree,
// the closed folders cut out), on the disk beside its layer and read-only inside its sandbox, so
// that the round's space holds only what the round writes, whatever the vault's size. Removed
// with the layer.
std::filesystem::path round_start_objects(const std::filesystem::path& folder, std::string_view session);

// A place of the round's space made from its template: `folder` in the space ("home/claude"),
// holding a copy of each regular file at the top of `from` (a folder of the app's own; a link,
// a special file or a file beyond what the space can hold is left out), read and written
// through no link. None of the template's folders is copied: they hold what earlier rounds of
// the kind left (transcripts, caches), which no round reads of another.
struct SpaceTemplate {
  std::filesystem::path from;
  std::string folder;
};

// Makes each of `templates` in the space of `session`, and each of `empty_folders` empty. Fails
// (unavailable) when the space is gone, or one cannot be made or filled: the space cannot hold
// them ("no space").
Result<void> make_round_space_places(const std::filesystem::path& folder, std::string_view session,
                                     const std::vector<SpaceTemplate>& templates,
                                     const std::vector<std::string>& empty_folders);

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
// work folder made unreadable by the kernel) and the objects its repository started from,
// following no link. Nothing when it is not there.
void remove_round_layer(const std::filesystem::path& folder, std::string_view session);

}  // namespace tavrin::services::round_take
