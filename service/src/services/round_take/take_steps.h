// The take of a round's work, step by step. When the session has ended the service takes the
// commits of its own repository (round_repository.h) under its own rules: only the commit the
// round's copy of the person's branch names, read as data through no link; the round's objects read
// through no link, its commits built anew by the service from only the changes its sandbox allowed
// (round_checked_commits.h) and written into the vault's; the person's branch moved forward to it,
// or to the sync's own merge with it when the person's branch moved meanwhile; the person's staged
// entries kept. Nothing the round did to its own references (a rewind, a deletion, a link, a
// garbage collection) reaches the person's. Nothing of git runs in the round's repository outside
// the sandbox.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "services/round_take/round_change_rule.h"
#include "services/round_take/round_layer_take.h"
#include "services/round_take/round_repository.h"
#include "services/round_take/take_move.h"
#include "services/round_take/take_records.h"

namespace tavrin::services::vault {
struct VaultRepo;
}  // namespace tavrin::services::vault

namespace tavrin::services::round_take {

// Brings the index of the vault's repository from the tree of `from` (none: the empty tree) to
// that of `to` (commit ids) as a checkout would, the work tree left as it is: each path the two
// differ in takes `to`'s entry, unless the person staged something else there (the entry is
// neither `from`'s nor absent where `from` lacks it), which stays staged. Written under git's
// "index.lock" (take_move.h).
Result<void> follow_moved_branch(const vault::VaultRepo& vault, const std::optional<std::string>& from,
                                 const std::string& to);

// waiting: the vault's HEAD is not on the branch the work goes onto (`why_nothing` says so in
// the person's words); nothing was read or changed, and the round is to be taken later.
enum class RoundTakeKind { nothing, moved, merged, conflicts, waiting };

struct RoundTake {
  RoundTakeKind kind = RoundTakeKind::nothing;
  std::string why_nothing;           // nothing: the reason, for the log; waiting: for the person
  std::string round_commit;          // the commit the round's branch named
  std::string commit;                // moved or merged: where the person's branch is now
  std::size_t objects = 0;           // objects copied into the vault's repository
  std::vector<std::string> changed;  // paths from the branch before to after
  std::vector<std::pair<std::string, std::string>> conflicts;  // (path, detail)
  // The round's versions of files the person changed since, written under "Sync conflicts/".
  std::vector<std::string> kept_aside;
  // Paths the round changed that were not its to change (round_checked_commits.h), left out of
  // what was taken: the first 100, and how many in all.
  std::vector<std::string> left_out;
  std::size_t left_out_count = 0;
  // Why the round's history was taken as one rebuilt commit; empty when commit by commit.
  std::string as_one_commit;
  // Paths left out as beyond what the round's space held (round_checked_commits.h TakeBudget),
  // sparse files of its layer (round_layer_take.h), and paths its commits added where the
  // vault's ignore rules keep files out of git.
  std::vector<std::string> over_budget;
  std::vector<std::string> sparse;
  std::vector<std::string> ignored;
};

// Where a take stages the round's objects (a folder of its own, made anew) and whom it tells how
// far it has come before each step that changes the vault (take_records.h), so that a take cut
// off can be finished or undone; a failure to tell stops the take before that step. A take
// without one (or without `staging`) stages in a scratch folder, and without one tells nobody. `checked`: the
// "checked" step an earlier take of the round told (checked with take_record_commits_fault), whose commit a
// take begun anew takes as the round's work, the layer and the work tree not read again; none, or a commit
// the vault's store lacks: the work is checked anew.
struct TakeJournal {
  std::filesystem::path staging;
  std::function<Result<void>(const TakeStep&)> reached;
  std::optional<TakeStep> checked;
};

// Takes the commits of the round's repository `name` in `folder` onto the branch it started on
// (for a round begun with HEAD detached, the branch HEAD is on once that holds the round's start),
// with what it left in its layer of the vault in `layers` (round_layer.h; empty: `folder`), each
// change checked against `rule` (round_change_rule.h: as it stands at the take) and what it
// places in the person's tree, its commits and its layer together, within `layer_budget` bytes
// (the round's space); waiting, before anything is read, while HEAD is not on that branch, and
// before anything is written while the vault's disk lacks room for it and a margin kept free
// (`why_nothing` says so). Files its layer adds where the vault's ignore rules keep files out of
// git are placed in the work tree beside git, untracked, before it is told "checked". The work is told
// "checked" once the service's commit for it is made, before the merge. An error leaves the person's branch
// as it was: busy when the branch moved meanwhile or a lock was held (worth trying again), else why the
// round's commits could not be taken.
Result<RoundTake> take_round_commits(const vault::VaultRepo& vault, const std::filesystem::path& folder,
                                     std::string_view name, const RoundStart& start,
                                     const TakeJournal* journal = nullptr,
                                     const std::filesystem::path& layers = {},
                                     const RoundChangeRule& rule = RoundChangeRule{},
                                     std::uint64_t layer_budget = kDefaultRoundLayerBytes);

// Why the commits a take's record names (its `checked` work, the step `step` it was cut off at)
// are not ones a take made for the round that began at `start`, in words for the person; empty
// when they are. The round's work is a commit in the vault's store the service committed after
// the round's start commit, which the branch did not hold when it was checked; the commit a step
// moves its branch to is one the service committed, after the step's `old_head`, holding the
// round's work. A commit the store lacks is no fault: nothing is moved to it.
std::string take_record_commits_fault(const vault::VaultRepo& vault, const RoundStart& start,
                                      const std::optional<TakeStep>& checked,
                                      const std::optional<TakeStep>& step);

// Settles a take cut off at `step` (by a stop or a crash), telling `tell` the steps it takes
// (take_move.h): when the commit the branch was to move to is there and the branch is where the
// take left it, the work tree, the branch and the index are brought to it, a lock of the take's
// found standing put in place or removed: finished. A branch that moved on past it keeps its
// commits, and what they took out of the round's work is put back. Else nothing of the take
// reached the branch (its objects stay unreferenced): not finished, and the round is to be taken
// anew.
Result<SettledTake> settle_cut_off_take(const vault::VaultRepo& vault, const TakeStep& step,
                                        const std::function<Result<void>(const TakeStep&)>& tell = nullptr);

}  // namespace tavrin::services::round_take
