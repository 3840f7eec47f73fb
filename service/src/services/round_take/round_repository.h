// A round's own repository: an agent session commits into a repository of its own, never into
// the person's. It starts from one commit of the service's own: the person's tree with the closed
// folders inside the vault cut out (round_checked_commits.h), HEAD on the person's branch there,
// the person's index without what the person staged or what lies in a closed folder. It holds
// only the objects that tree reaches, written loose (for a round with a space, into
// "<session>.start" beside its layer, which it names as its alternate: round_layer.h), and
// borrows nothing of the vault's store, so that neither a closed note nor an older commit can be
// read from it. It keeps its own objects, references, logs and index; its configuration turns
// git's automatic upkeep off.
// Inside its sandbox this repository is the vault's ".git" (platform/sandbox_plan.h).
// The take reads it only as data, through no link (the readers below).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services::vault {
struct GitFolder;
struct VaultRepo;
}  // namespace tavrin::services::vault

namespace tavrin::services::round_take {

struct RoundFirstCommit;

// Where the round began: the branch HEAD was on ("refs/heads/<name>"; empty when HEAD was
// detached) and its commit (none on an unborn branch).
struct RoundStart {
  std::string branch_ref;
  std::optional<std::string> base;
};

// Makes the round's repository as `name`, a folder not yet there, in `folder` (a folder of the
// service's own that only that session may write), for the vault's repository, the folders of
// `closed_folders` (the person's closed folders) that lie inside the vault cut out of its tree.
// With `start_objects` (a folder not yet there) the objects it starts from are written there,
// outside it, and it names that folder's place inside it ("objects/start") as its alternate: a
// round's repository in its space (round_layer.h kSpaceRepository) holds only what the round
// writes. Fails when the vault's HEAD cannot be read or a file cannot be written (nothing is left
// behind then).
Result<RoundStart> make_round_repository(const vault::VaultRepo& vault, const std::filesystem::path& folder,
                                         std::string_view name,
                                         const std::vector<std::filesystem::path>& closed_folders = {},
                                         const std::filesystem::path& start_objects = {});

// The commit the round's repository's branch names: its copy of the person's branch, or for a
// round begun with HEAD detached what its HEAD names (a branch of its own or a commit).
std::optional<std::string> round_tip(const vault::GitFolder& round, const std::string& branch_ref);

// The round's first commit as make_round_repository recorded it; none in a repository made before
// it did, or where the record is not whole.
std::optional<RoundFirstCommit> read_round_first(const vault::GitFolder& round);

// What staging the round's objects writes (stage_round_objects): each loose object as it is, and
// each pack as it is with the index the indexer makes of it (counted as large again).
std::uint64_t staging_bytes(const vault::GitFolder& round);

// The round's objects copied through no link into `staging` (laid out as an objects folder):
// its loose objects as they are (libgit2 checks each as it reads it), each pack through the
// indexer, which reads every object and writes an index of its own. What cannot be read is
// left out: an object a commit needs is then missing, and the commits are not taken. Fails when
// the staging cannot be written (a full disk).
Result<void> stage_round_objects(const vault::GitFolder& round, const std::filesystem::path& staging);

}  // namespace tavrin::services::round_take
