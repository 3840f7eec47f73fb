// The person's repository moved to a take's commit (take_steps.h) so that no crash, kill
// or stop leaves an index behind the branch and nothing the person stages or commits meanwhile
// is lost. A take goes in five steps, each written into its record (take_records.h) as it is
// reached; 1 and 2 are take_steps.h's, the move is 3 to 5. Each says what a kill there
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
//  3. "locking": as git itself does it (lock, read, write, rename), "index.lock" (when HEAD is on
//     the branch) and "<ref>.lock" claimed as empty temporaries and recorded by identity before
//     any is placed, placed in git's order, and under them the branch checked still where it was
//     and HEAD still on it (else nothing is moved: the take waits for HEAD, "waiting"). Left: the
//     temporaries, or our locks standing, the branch, the index and the work tree as they were.
//     Ended: the temporaries and the locks the record names removed, and the move made anew under
//     new locks (temporaries claimed before the record named them are swept as the new ones are
//     claimed, and at the service's start; named "<file>..<random>.app-tmp.lock", which no git
//     program reads as a reference or takes for a lock of its own; a branch renamed before the
//     record said so is settled as at step 5).
//  4. "work-tree" (only when HEAD is on the branch), the locks standing, so that the person's git
//     waits or is refused meanwhile and never writes in between: the work tree path by path, only
//     where the person's file is still the old commit's (else the person's stays and the round's
//     version is kept aside under "Sync conflicts/"), flushed at the end; HEAD checked again (a
//     program that takes no lock may have moved it: what was written is put back, and the take
//     waits); then the person's index read under our lock, and the new index and the branch's new
//     value written into the locks. Left: our locks, perhaps half written, some paths at the new
//     commit's, the branch and the index at the old. Ended as at step 3, the move done again over
//     the work tree (a path at the new commit's already, or kept aside already, is left as it
//     is); or, HEAD gone from the branch since (our lock removed by hand), what it wrote put back
//     (a path still at the new commit's goes back to the old's; the person's own stay) and the
//     take waits for HEAD: a branch is never moved under a HEAD that left it.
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
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "services/round_take/take_records.h"

namespace tavrin::services::vault {
struct VaultRepo;
}  // namespace tavrin::services::vault

namespace tavrin::services::round_take {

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

// For tests that cut a move off where a kill may fall: called with "index-locked" once the index's
// lock is placed, "ref-locked" once the reference's is too, "work-tree-file" before each file the
// work tree's move writes and "written" once both locks hold what goes in place. None: nothing is
// called.
void set_take_point_hook(std::function<void(std::string_view point)> hook);

// Whether HEAD of the vault's repository (read as data) is on `branch`.
bool head_is_on(const vault::VaultRepo& vault, const std::string& branch);

// Why a take onto `branch` waits, in the person's words, while the vault's HEAD is not on it;
// empty when it is.
std::string head_waits(const vault::VaultRepo& vault, const std::string& branch);

// The temporaries of takes left in the ".git" of the vault at `root` by a kill before their
// records named them, removed: called at the start, before any take.
void sweep_take_lock_temporaries(const std::filesystem::path& root);

// The index alone brought from `from`'s tree to `to`'s under git's lock (the person's staged
// entries and conflicts kept, as read under it), the branch left alone. A lock another program
// holds is waited for a while; then busy, in words the person can act on.
Result<void> move_index(const vault::VaultRepo& vault, const std::optional<std::string>& from,
                        const std::string& to);

// What settling a take cut off came to.
struct SettledTake {
  bool finished = false;  // the branch and the index are at `new_head`'s (or past it)
  // The branch had moved on from `new_head` and a commit since took these round's paths out:
  // put back in the service's commit `put_back_commit`.
  std::vector<std::string> put_back;
  std::string put_back_commit;
  std::vector<std::string> kept_aside;  // the round's versions written under "Sync conflicts/"
  // Not finished: HEAD is not on the branch, and the take waits for it (why, in the person's
  // words); nothing of it is in the branch, and the work tree it may have written is put back.
  std::string waits;
};

// Steps 3 to 5 for a take whose commit `step.new_head` is made, while HEAD is on the branch (else
// it waits; `step` cut off at "work-tree" has what it wrote put back): the locks, the work tree,
// the branch and the index, each step told. A lock another program holds is waited for a while;
// then busy. Busy too when the branch moved meanwhile (nothing changed then); cancelled when the
// service is stopping before the locks are placed. A failure to tell stops the move before the
// step it tells.
Result<SettledTake> finish_take(const vault::VaultRepo& vault, const TakeStep& step,
                                const std::function<Result<void>(const TakeStep&)>& tell);

// Settles the locks of a take cut off at `step` ("locking", "work-tree", "branch-moved"): those
// standing as the record names them are the take's. With the branch still at `old_head` they are
// removed (they may be half written) and the move is made anew under new locks (HEAD gone from
// the branch: the work tree put back, and the take waits); with the branch at
// `new_head` our index lock (written whole before the branch moved) is put in place, or the index
// followed once more; else they are removed. A lock that is not the take's is never touched, and
// the take's temporaries go. A branch that moved on past `new_head` keeps its commits, and what they
// took out of the round's work is put back. Not finished (false) when the branch went elsewhere:
// nothing of the take is in it.
// `tell` hears the steps of a move made anew or of a put-back, as finish_take tells them.
Result<SettledTake> settle_take_locks(const vault::VaultRepo& vault, const TakeStep& step,
                                      const std::function<Result<void>(const TakeStep&)>& tell = nullptr);

// When the branch (HEAD's) moved on past `step.new_head` and its later commits took paths the
// take changed back to `step.old_head`'s, a commit of the service's own that puts them back on
// top, the work tree, index and branch moved to it; none when nothing was taken out.
Result<SettledTake> put_back_taken_out(const vault::VaultRepo& vault, const TakeStep& step,
                                       const std::function<Result<void>(const TakeStep&)>& tell = nullptr);

}  // namespace tavrin::services::round_take
