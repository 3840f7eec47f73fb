// A round's commits as the service takes them: never copied as they are, but built anew by the
// service, each from its first parent's rebuilt tree plus only the changes the round may hand
// back (tree_names.h: the one name rule at every depth; no link, submodule or special entry; no
// malformed entry, such as a folder entry naming a note; round_change_rule.h: nothing in a closed
// folder or a cards' folder). A rebuilt
// commit keeps the round's author where git's fsck takes the line (else the round's name), names
// the service as committer, and shows the terminal controls of its message by their codes
// ("\u001b"). A commit that brought nothing but what was left out is dropped; the paths left out
// are listed. The round's repository starts from a commit of the service's own (write_round_base),
// which the take maps back to the person's commit. Every walk over the round's objects is
// iterative and bounded: trees at most kTreeDepthLimit deep (a deeper entry is left out whole from
// its second level, "Notes/<it>"), each distinct tree counted once against a bound on entries, and
// object sizes; a history beyond the bounds is taken as one rebuilt commit from its start to its
// tip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct git_repository;
struct git_odb;
struct git_oid;

namespace tavrin::services::round_take {

// The message of the commit a round's repository starts from.
inline constexpr std::string_view kRoundBaseMessage = "The vault as the round starts from it\n";

struct RoundChangeRule;

// What a take may place in the person's tree. The bytes it places are summed per path it writes
// (each blob by the size its header gives: one object at many paths counts at each), measured
// from the person's commit the round began at; beyond `bytes` (the round's space) the paths that
// pass it are left out, taken in path order, and the work is taken as one commit.
struct TakeBudget {
  std::uint64_t bytes = UINT64_MAX;
  std::uint64_t placed_beside = 0;  // placed outside git (files its ignore rules keep out), first
  // Whether a path the round adds is one the vault's ignore rules keep out of git: left out of
  // the commits. None: none is.
  std::function<bool(const std::string& path)> ignored;
  // Asked before anything is written into the vault's store, with the bytes the take places and
  // the bytes of the objects it writes (as their headers give them): an error stops the take.
  std::function<Result<void>(std::uint64_t placed, std::uint64_t objects)> room;
};

struct CheckedHistory {
  std::string tip;                    // the service's commit for the round's tip
  std::vector<std::string> left_out;  // paths whose changes were not taken (the first 100)
  std::size_t left_out_count = 0;     // how many there were in all
  // Where the round's files that stood over a folder of the person's were put instead, under
  // "Sync conflicts/" (the folder kept whole).
  std::vector<std::string> kept_aside;
  std::size_t objects = 0;               // objects written into the vault's repository
  std::string as_one_commit;             // why the history was taken as one commit; empty when not
  std::uint64_t placed = 0;              // bytes its tree places in the person's (TakeBudget)
  std::vector<std::string> over_budget;  // paths left out as beyond the budget
  std::vector<std::string> ignored;      // paths left out as kept out of git by its ignore rules
};

// The commit a round's repository starts from as the service made it: its id and the folders
// cut out of it, enough to make it again (the round may have pruned its own copy).
struct RoundFirstCommit {
  std::string id;
  std::vector<std::string> closed;
};

// Writes into `repo` the commit a round's repository starts from: the tree of the person's commit
// `person` with the folders at `closed` (paths from the vault's top) cut out, with no parent, made
// by the service. The cut trees and the commit are all it writes.
Result<git_oid> write_round_base(git_repository* repo, const git_oid& person,
                                 const std::vector<std::string>& closed);

// Builds the round's commits from `tip` back to what `known` (commits the vault holds) reaches,
// reading from `view` (the round's objects over the vault's; what is built anew is written
// there), and writes what they need into `vault_odb`, every object before any that names it.
// `base` (when there is one) is the person's commit the round started from and `start` the round's
// first commit that stands for it (made again here from `base`; none: found by its message); a commit of the
// round's with no parent counts as made on `start`. `round` is the round's name, its commits'
// author where theirs is refused. `rule` says what the round may change (round_change_rule.h):
// a change it refuses is left out, a folder removed whole keeps what it refuses in it, and a
// file over a folder of the tree it is made on is put under "Sync conflicts/" with the folder
// kept. Fails when a commit or a note is missing, `start` is not the service's, or even the one
// commit from start to tip is beyond the bounds.
// With `budget`, what it places is kept within it (TakeBudget), measured from `base`.
Result<CheckedHistory> take_checked_history(git_repository* view, git_odb* vault_odb, const git_oid& tip,
                                            const std::vector<git_oid>& known, const RoundChangeRule& rule,
                                            const git_oid* base = nullptr,
                                            const RoundFirstCommit* start = nullptr,
                                            std::string_view round = "round",
                                            const TakeBudget* budget = nullptr);

}  // namespace tavrin::services::round_take
