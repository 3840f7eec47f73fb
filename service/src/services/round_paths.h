// Paths the service takes on a round's word: from a request's body or query, a note's
// frontmatter, a card, or a file in a folder a round can write. Such a path is acted on only
// beneath the root it belongs to (the vault, a media folder the person chose, an engine's home),
// through no link, and never in a folder closed to agents, the app's private folder or its
// configuration folder. The rule is judged on the path's text first, so a refusal says nothing
// of what stands there; the file itself is then opened beneath its root, a link anywhere below
// the root refused rather than followed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "models/app_config.h"
#include "utils/files/beneath.h"

struct stat;

namespace tavrin::services {

struct RootedPath {
  std::filesystem::path root;      // one of the allowed roots, as given
  std::filesystem::path relative;  // below it, never empty, no ".."
  std::filesystem::path whole() const { return root / relative; }
};

// Where the absolute `path` lies below the first of `roots` (in order) that holds it, or why it
// may not be used (ErrorKind::invalid_input): a NUL, not absolute, a ".." part, beneath no root,
// or in a closed, private or configuration folder (as written, and as its existing part resolves,
// so a link into one is named for what it is). `what` names the roots in the refusal ("the vault
// or a media folder you chose").
Result<RootedPath> path_beneath_roots(const std::filesystem::path& path,
                                      const std::vector<std::filesystem::path>& roots, std::string_view what);

// The regular file at `where`, opened for reading beneath its root through no link and without
// blocking (a FIFO or device is refused); `st` is its status.
Result<utils::OwnedFd> open_file_beneath(const RootedPath& where, struct stat& st);

// The calling round's layer of the vault (services/round_take/round_layer.h): `lower`, the vault's
// work tree, and the layer's upper folder; no upper for a caller that is no round with a layer.
// No round reads another's layer.
struct RoundLayer {
  std::filesystem::path lower;
  std::filesystem::path upper;
};

// open_file_beneath for a round's word: where `where` lies in `layer.lower`, the file is the one
// the round sees there, beneath its upper when its layer holds its own entry (through no link),
// missing where its layer removed it; else open_file_beneath.
Result<utils::OwnedFd> open_file_as_round_sees(const RootedPath& where, const RoundLayer& layer,
                                               struct stat& st);

// The vault as a round's world shows it: its folder opened beneath the root folder of that world
// (as the door took the round's call, utils/doors/door_peers.h), so that what the service makes
// for the round lands in the round's layer, through its overlay, and comes to the person only
// with its take-back; the round's space bounds it.
struct RoundWorld {
  std::filesystem::path vault;  // named alike in both worlds
  std::shared_ptr<const utils::OwnedFd> folder;
};

// `vault` in the world whose root folder is `root`, opened through no link.
Result<RoundWorld> open_round_world(const utils::OwnedFd& root, const std::filesystem::path& vault);

// The folder `folder` (absolute, in the vault) of the round's world, opened (O_PATH), each missing
// folder on the way made, through no link; a folder outside the vault is refused.
Result<utils::OwnedFd> round_world_folder(const RoundWorld& world, const std::filesystem::path& folder);

// The folder `folder` made for writing, with the folders on its way: in `world` when given (its
// descriptor, as round_world_folder), else on this side by its name (the descriptor is none).
Result<utils::OwnedFd> make_folder_to_write(const std::filesystem::path& folder, const RoundWorld* world);

// Where a round's recording or media file may come from: the vault (its data folder and vault
// folder) and the media folders the person chose.
std::vector<std::filesystem::path> round_media_roots(const models::AppConfig& config);
inline constexpr std::string_view kRoundMediaRoots = "the vault or a media folder the person chose";

// Where a note's `source_file` may lie (a note is text a round can write): round_media_roots of
// the configuration as it loads now (none when it does not load), then `more`.
std::vector<std::filesystem::path> note_source_roots(std::vector<std::filesystem::path> more = {});

// The refusal when the person's own call names a file in the app's private or configuration folder
// (which no import or reading copies out); none otherwise. Judged as written and as it resolves.
std::optional<Error> refuse_sealed_file(const std::filesystem::path& path);

// Whether `name` is one file name: not empty, not "." or "..", no "/" and no NUL.
bool is_single_file_name(std::string_view name);

}  // namespace tavrin::services
