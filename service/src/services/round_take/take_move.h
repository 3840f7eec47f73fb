// The person's repository moved to a take's commit (round_repository.h) so that no crash, kill
// or stop leaves an index behind the branch and nothing the person stages or commits meanwhile
// is lost. A take goes in five steps, each written into its record (take_records.h) as it is
// reached; 1 and 2 are round_repository's, the move is 3 to 5. Each says what a kill there
// leaves and how settling the record at the next start (settle_cut_off_take) ends it:
//  1. "objects": the round's objects staged in "<session>.objects" beside the records, its
//     commits rebuilt into the vault's store. Left: the staging, and objects no reference names;
//     the branch, the index and the work tree as they were. Ended: the staging removed as the
//     records are read, and the round taken anew.
//  2. "checked", then "merged": the service's commit for the round's work made (the record keeps
//     it with what was left out), then the one the branch moves to (the sync's merge with it when
//     the branch moved since). Left: those commits, which no reference names. Ended: cut off at
//     "checked", the take begun anew takes the recorded commit as the round's work, neither its
//     objects nor its layer read again; at "merged", the move is finished from step 3.
//  3. "work-tree" (only when HEAD is on the branch): the work tree path by path, only where the
//     person's file is still the old commit's (else the person's stays and the round's version is
//     kept aside under "Sync conflicts/"), flushed at the end. Left: some paths at the new
//     commit's, the branch and the index at the old. Ended: the move done again (a path at the new
//     commit's already, or kept aside already, is left as it is), then steps 4 and 5.
//  4. "locking": as git itself does it (lock, read, write, rename), "index.lock" (when HEAD is on
//     the branch) and "<ref>.lock" claimed as empty temporaries and recorded by identity before
//     any is placed, placed in git's order, the branch checked still where it was and the
//     person's index read under them, the new index and the branch's new value written into
//     them. Left: the temporaries, or our locks standing, perhaps half written, the branch where it
//     was. Ended: the temporaries and the locks the record names removed, and the move made anew
//     under new locks (temporaries claimed before the record named them are swept as the new ones
//     are claimed; a branch renamed before the record said so is settled as at step 5).
//  5. "branch-moved": the reference renamed over, then the index. Left: the branch at the new
//     commit and our "index.lock", written whole, in front of the old index, so that no commit can
//     be made from it. Ended: our lock put in place (gone: the index followed once more); a branch
//     that moved on past the take's commit keeps its commits, and what they took out of the round's
//     work is put back (put_back_taken_out).
// At any step a branch gone elsewhere meanwhile holds nothing of the take, which is begun anew;
// a lock that is not the take's (not of the identity its record names) is never touched.
//
// A stop of the service waits for a move under way (TakeStepScope); a take asks before each of
// its steps and leaves the rest to its record once the service is stopping.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "services/round_take/take_records.h"

namespace tavrin::services::vault {

struct VaultRepo;

// One step of a take the service's stop waits for, from the locks' placing to their end, on
// whatever thread it runs. Entered unless the service is stopping (false then). Not copyable.
class TakeStepScope {
 public:
  TakeStepScope();
  ~TakeStepScope();
  TakeStepScope(const TakeStepScope&) = delete;
  TakeStepScope& operator=(const TakeStepScope&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  bool entered_;
};

// Whether the service is stopping: a take then begins no further step.
bool takes_stopping();

// The stop: no take begins another step, and the steps under way are waited for, at most until
// `deadline`. True when none is under way any more.
bool stop_takes(std::chrono::steady_clock::time_point deadline);

// Lets takes begin steps again (for tests of the stop).
void resume_takes();

// For tests that cut a move off where a kill may fall: called with "work-tree-file" before each
// file the work tree's move writes, "index-locked" once the index's lock is placed, "ref-locked"
// once the reference's is too and "written" once both hold what goes in place. None: nothing is
// called.
void set_take_point_hook(std::function<void(std::string_view point)> hook);

// Whether HEAD of the vault's repository (read as data) is on `branch`.
bool head_is_on(const VaultRepo& vault, const std::string& branch);

// The person's work tree brought from the tree of `from` (none: empty) to that of `to` (commit
// ids of the vault), every file reached beneath the vault through no link: a path is written
// (whole, through a temporary) or removed only where the person's file is still `from`'s (or
// absent where `from` had none) and left where it is `to`'s already, so the move can be redone;
// else the person's stays and `to`'s version is written under "Sync conflicts/" (answered).
// Flushed to disk at the end. Fails cancelled when the service stops half-way (done again
// later), or when a commit cannot be read.
Result<std::vector<std::string>> move_work_tree(const VaultRepo& vault,
                                                const std::optional<std::string>& from,
                                                const std::string& to);

// Moves `step.branch` from `step.old_head` to `step.new_head` and, when HEAD is on it, the
// vault's index from old's tree to new's (the person's staged entries and conflicts kept, as
// read under our lock), in git's lock order, telling `tell` "locking" (with the locks, before any
// is placed) and then "branch-moved". A lock another program holds is waited for a while; then
// busy, in words the person can act on. Busy too when the branch moved meanwhile (nothing
// changed then); cancelled when the service is stopping before the locks are placed. A failure
// to tell stops the move before the locks are placed.
Result<void> move_branch_and_index(const VaultRepo& vault, TakeStep step,
                                   const std::function<Result<void>(const TakeStep&)>& tell);

// The index alone brought from `from`'s tree to `to`'s the same way, the branch left alone.
Result<void> move_index(const VaultRepo& vault, const std::optional<std::string>& from,
                        const std::string& to);

// What settling a take cut off came to.
struct SettledTake {
  bool finished = false;  // the branch and the index are at `new_head`'s (or past it)
  // The branch had moved on from `new_head` and a commit since took these round's paths out:
  // put back in the service's commit `put_back_commit`.
  std::vector<std::string> put_back;
  std::string put_back_commit;
  std::vector<std::string> kept_aside;  // the round's versions written under "Sync conflicts/"
};

// Steps 3 to 5 for a take whose commit `step.new_head` is made: the work tree (when HEAD is on
// the branch, told as "work-tree"), then the branch and the index.
Result<SettledTake> finish_take(const VaultRepo& vault, const TakeStep& step,
                                const std::function<Result<void>(const TakeStep&)>& tell);

// Settles the locks of a take cut off at `step` ("locking", "branch-moved"): those standing as
// the record names them are the take's. With the branch still at `old_head` they are removed
// (they may be half written) and the move is made anew under new locks; with the branch at
// `new_head` our index lock (written whole before the branch moved) is put in place, or the index
// followed once more; else they are removed. A lock that is not the take's is never touched, and
// the take's temporaries go. A branch that moved on past `new_head` keeps its commits, and what they
// took out of the round's work is put back. Not finished (false) when the branch went elsewhere:
// nothing of the take is in it.
// `tell` hears the steps of a move made anew or of a put-back, as move_branch_and_index tells.
Result<SettledTake> settle_take_locks(const VaultRepo& vault, const TakeStep& step,
                                      const std::function<Result<void>(const TakeStep&)>& tell = nullptr);

// When the branch (HEAD's) moved on past `step.new_head` and its later commits took paths the
// take changed back to `step.old_head`'s, a commit of the service's own that puts them back on
// top, the work tree, index and branch moved to it; none when nothing was taken out.
Result<SettledTake> put_back_taken_out(const VaultRepo& vault, const TakeStep& step,
                                       const std::function<Result<void>(const TakeStep&)>& tell = nullptr);

}  // namespace tavrin::services::vault
