#include "services/round_take/take_steps.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <git2/sys/odb_backend.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <system_error>

#include "base/log.h"
#include "platform/scratch_dir.h"
#include "services/round_take/round_change_rule.h"
#include "services/round_take/round_checked_commits.h"
#include "services/round_take/round_layer.h"
#include "services/round_take/round_layer_take.h"
#include "services/round_take/take_move.h"
#include "services/vault/apply_plan.h"
#include "services/vault/git_data.h"
#include "services/vault/git_util.h"
#include "services/vault/sync_signature.h"
#include "services/vault/vault_repo.h"
#include "utils/files/io_error.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::services::round_take {

using vault::changed_paths_between;
using vault::commit_merge_plan;
using vault::CommitPtr;
using vault::git_fail;
using vault::GitFolder;
using vault::GitPtr;
using vault::is_branch_name;
using vault::kSyncAuthorEmail;
using vault::kSyncAuthorName;
using vault::log_kept_both_copies;
using vault::MergeApplyOutcome;
using vault::oid_hex;
using vault::parse_loose_ref;
using vault::read_git_file;
using vault::read_ref_id;
using vault::VaultRepo;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::round_take::steps";
constexpr std::size_t kPersonHeadLimit = 4096;

using OdbPtr = GitPtr<git_odb, git_odb_free>;
using RepositoryPtr = GitPtr<git_repository, git_repository_free>;

}  // namespace

Result<SettledTake> settle_cut_off_take(const VaultRepo& vault, const TakeStep& step,
                                        const std::function<Result<void>(const TakeStep&)>& tell) {
  SettledTake out;
  if (step.step != "merged" && step.step != "work-tree" && step.step != "locking" &&
      step.step != "branch-moved")
    return out;
  git_repository* repo = vault.repo();
  git_oid new_id;
  if (git_oid_fromstr(&new_id, step.new_head.c_str()) != 0) return out;
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repo) != 0) return git_fail();
  OdbPtr odb(raw_odb);
  std::size_t size = 0;
  git_object_t type = GIT_OBJECT_INVALID;
  if (git_odb_read_header(&size, &type, odb.get(), &new_id) != 0 || type != GIT_OBJECT_COMMIT) return out;
  if (!step.locks.empty() &&
      (step.step == "locking" || step.step == "work-tree" || step.step == "branch-moved"))
    return settle_take_locks(vault, step, tell);
  const auto now = read_ref_id(GitFolder{vault.root, ".git"}, step.branch);
  if (now == step.new_head) {
    // The branch is at the take's commit and no lock of ours stands (a record without locks): the
    // index is brought to it, so no commit is made from an index behind the branch.
    if (head_is_on(vault, step.branch))
      if (auto moved = move_index(vault, step.old_head, step.new_head); !moved)
        return fail(std::move(moved.error()));
    out.finished = true;
    return out;
  }
  if (now != step.old_head) {
    if (step.step == "branch-moved") return put_back_taken_out(vault, step, tell);
    return out;  // the branch moved since: nothing of the take is in it
  }
  return finish_take(vault, step, tell);
}

Result<void> follow_moved_branch(const VaultRepo& vault, const std::optional<std::string>& from,
                                 const std::string& to) {
  return move_index(vault, from, to);
}

namespace {

// The session whose repository `name` in `folder` is: "<session>.git" beside the take records,
// or kSpaceRepository in the space over "<session>.layer".
std::string round_session_of(const fs::path& folder, std::string_view name) {
  if (name == kSpaceRepository) {
    const std::string layer = folder.filename().string();
    return layer.ends_with(".layer") ? layer.substr(0, layer.size() - 6) : layer;
  }
  return std::string(name.ends_with(".git") ? name.substr(0, name.size() - 4) : name);
}

std::string short_branch(std::string_view ref) {
  return std::string(ref.starts_with("refs/heads/") ? ref.substr(11) : ref);
}

// The branch a round's work goes onto, and why the take waits, in the person's words, while the
// vault's HEAD (read as data) is not on it: the branch the round began on or, for a round begun
// with HEAD detached, the branch HEAD is on now once its history holds the round's start.
struct Onto {
  std::string branch;
  std::string waits;  // empty: HEAD is on `branch`
};

Onto branch_to_take_onto(const VaultRepo& vault, const RoundStart& start) {
  const GitFolder person{vault.root, ".git"};
  auto text = read_git_file(person, "HEAD", kPersonHeadLimit);
  auto head = text && *text ? parse_loose_ref(**text) : std::nullopt;
  const std::string on = head && is_branch_name(head->target) ? head->target : std::string();
  if (!start.branch_ref.empty()) return {start.branch_ref, head_waits(vault, start.branch_ref)};
  if (on.empty())
    return {
        {},
        "the round began while an older commit was checked out, and one still is; it arrives once a branch "
        "is checked out again"};
  if (start.base) {
    git_oid base_id, now_id;
    const auto now = read_ref_id(person, on);
    const bool holds =
        now && git_oid_fromstr(&base_id, start.base->c_str()) == 0 &&
        git_oid_fromstr(&now_id, now->c_str()) == 0 &&
        (git_oid_equal(&now_id, &base_id) || git_graph_descendant_of(vault.repo(), &now_id, &base_id) == 1);
    if (!holds)
      return {on, fmt::format(
                      "the round began on an older commit that {} does not hold; it arrives once a branch "
                      "that holds it is checked out",
                      short_branch(on))};
  }
  return {on, {}};
}

bool commit_in_store(git_repository* repo, const std::string& id) {
  git_oid oid;
  git_commit* raw = nullptr;
  if (git_oid_fromstr(&oid, id.c_str()) != 0 || git_commit_lookup(&raw, repo, &oid) != 0) return false;
  git_commit_free(raw);
  return true;
}

// Why `id` is not a commit the service made for the round that began at `base`: one it did not
// commit, or not after the round's start. Empty when it is, or when the store lacks it (nothing
// can be moved to it).
std::string not_the_takes(git_repository* repo, const std::string& id,
                          const std::optional<std::string>& base) {
  git_oid oid;
  git_commit* raw = nullptr;
  if (git_oid_fromstr(&oid, id.c_str()) != 0) return "it names no commit";
  if (git_commit_lookup(&raw, repo, &oid) != 0) return {};
  CommitPtr commit(raw);
  const git_signature* by = git_commit_committer(commit.get());
  if (!by || std::string_view(by->name) != kSyncAuthorName || std::string_view(by->email) != kSyncAuthorEmail)
    return fmt::format("it names {} as the round's work, a commit the service did not make", id.substr(0, 8));
  git_oid base_id;
  if (base &&
      (git_oid_fromstr(&base_id, base->c_str()) != 0 || git_graph_descendant_of(repo, &oid, &base_id) != 1))
    return fmt::format("it names {} as the round's work, a commit that does not come after the round's start",
                       id.substr(0, 8));
  return {};
}

bool descends(git_repository* repo, const std::string& from, const std::string& of) {
  git_oid a, b;
  return git_oid_fromstr(&a, from.c_str()) == 0 && git_oid_fromstr(&b, of.c_str()) == 0 &&
         git_graph_descendant_of(repo, &a, &b) == 1;
}

}  // namespace

std::string take_record_commits_fault(const VaultRepo& vault, const RoundStart& start,
                                      const std::optional<TakeStep>& checked,
                                      const std::optional<TakeStep>& step) {
  git_repository* repo = vault.repo();
  // The round's work: a commit the service made after the round's start, which the branch did
  // not hold when it was checked.
  const auto work_fault = [&](const TakeStep& at) -> std::string {
    if (std::string why = not_the_takes(repo, at.new_head, start.base); !why.empty()) return why;
    if (at.old_head && commit_in_store(repo, at.new_head) &&
        (*at.old_head == at.new_head || descends(repo, *at.old_head, at.new_head)))
      return fmt::format("it names {} as the round's work, which {} held already", at.new_head.substr(0, 8),
                         short_branch(at.branch));
    return {};
  };
  if (checked)
    if (std::string why = work_fault(*checked); !why.empty()) return why;
  if (!step || step->step == "objects") return {};
  if (step->step == "checked") return work_fault(*step);
  if (std::string why = not_the_takes(repo, step->new_head, start.base); !why.empty()) return why;
  if (!commit_in_store(repo, step->new_head)) return {};
  // A take moves its branch forward only: to a commit after the one it found there.
  if (step->old_head && !descends(repo, step->new_head, *step->old_head))
    return fmt::format("it would move {} from {} to {}, which does not come after it",
                       short_branch(step->branch), step->old_head->substr(0, 8), step->new_head.substr(0, 8));
  if (checked && step->new_head != checked->new_head && !descends(repo, step->new_head, checked->new_head))
    return fmt::format("it would move {} to {}, which does not hold the round's work",
                       short_branch(step->branch), step->new_head.substr(0, 8));
  return {};
}

namespace {

// ---- A take, step by step: why nothing is taken, the round's view, its checked history, the
// layer's commit, the move (take_move.h: what a kill at each leaves, and what ends it).

// What the steps of a take share.
struct TakeState {
  const VaultRepo& vault;
  const RoundStart& start;
  const TakeJournal* journal;
  std::string branch;              // where the work goes
  std::optional<std::string> now;  // the branch's commit as the take found it; none: unborn
  git_oid now_id{};
  CheckedHistory checked;  // the service's commits for the round's work, once made
  RoundTake out;
  std::uint64_t budget = kDefaultRoundLayerBytes;  // what it may place in the person's tree
  std::string no_room;  // why the vault's disk has no room for what it writes, once found
};

// A take onto `branch`, its commit read as the take finds it.
TakeState take_onto(const VaultRepo& vault, const RoundStart& start, const TakeJournal* journal,
                    std::string branch) {
  TakeState take{vault, start, journal, std::move(branch),       std::nullopt,
                 {},    {},    {},      kDefaultRoundLayerBytes, {}};
  if (git_reference_name_to_id(&take.now_id, vault.repo(), take.branch.c_str()) == 0)
    take.now = oid_hex(take.now_id);
  return take;
}

// The take's record told it reached `step`, when it keeps one.
Result<void> tell(const TakeState& take, const TakeStep& step) {
  if (!take.journal || !take.journal->reached) return {};
  return take.journal->reached(step);
}

// The round's work as the take learns it, step by step.
struct RoundWork {
  GitFolder round;
  std::string ref;  // what names its tip: the round's branch, or HEAD for a round begun detached
  std::string tip;
  git_oid tip_id{};
  std::optional<RoundFirstCommit> first;
  bool committed = false;  // its tip is a commit of its own, not the one it started from
  fs::path upper;          // its layer's upper folder
  fs::path start_objects;  // the objects it started from, where they lie apart (round_layer.h)
  bool layered = false;    // that folder is there: work left uncommitted
  bool held = false;       // the branch holds the round's commits already (read in its view)
  // The round's commit the checked history stands for: its tip, or the layer's commit over it.
  std::string taken;
  bool layer_made = false;
  std::vector<UntrackedFile> untracked;  // its layer's files that go beside git
};

// A take begun anew takes what an earlier one checked, as its record says: never again what that
// one may have written into the person's work tree.
bool has_recorded_work(const TakeState& take) {
  return take.journal && take.journal->checked &&
         commit_in_store(take.vault.repo(), take.journal->checked->new_head);
}

// The recorded work as the checked history; false, with why, when the branch holds it already.
bool take_recorded_work(TakeState& take, const fs::path& folder, std::string_view name) {
  const TakeStep& recorded = *take.journal->checked;
  take.checked.tip = recorded.new_head;
  take.checked.left_out = recorded.left_out;
  take.checked.left_out_count = recorded.left_out_count;
  take.out.round_commit = round_tip(GitFolder{folder, std::string(name)}, take.start.branch_ref).value_or("");
  take.out.left_out = take.checked.left_out;
  take.out.left_out_count = take.checked.left_out_count;
  if (take.now &&
      (*take.now == take.checked.tip || descends(take.vault.repo(), *take.now, take.checked.tip))) {
    take.out.why_nothing = "the branch holds what it may hand back already";
    return false;
  }
  return true;
}

// Why nothing is taken, from the round's references and its layer's folder alone: its branch is
// gone, it made no commit and left nothing uncommitted, or the branch is at its commit already.
// False, with why in the take's answer.
Result<bool> find_round_work(TakeState& take, const fs::path& folder, std::string_view name,
                             const fs::path& layers, RoundWork& work) {
  std::error_code ec;
  work.round = GitFolder{folder, std::string(name)};
  work.ref = take.start.branch_ref.empty() ? std::string("HEAD") : take.start.branch_ref;
  const auto tip = round_tip(work.round, take.start.branch_ref);
  if (!tip) {
    take.out.why_nothing = fmt::format("its {} is gone or is no reference", work.ref);
    return false;
  }
  take.out.round_commit = work.tip = work.taken = *tip;
  work.first = read_round_first(work.round);
  work.committed = !(tip == take.start.base || (work.first && *tip == work.first->id));
  // What the round left uncommitted in its layer is taken with its commits.
  const std::string session = round_session_of(folder, name);
  work.upper = layer_upper(layers.empty() ? folder : layers, session);
  if (!layers.empty())
    if (fs::path start = round_start_objects(layers, session);
        fs::is_directory(fs::symlink_status(start, ec)))
      work.start_objects = std::move(start);
  std::error_code layer_ec;
  work.layered = fs::is_directory(fs::symlink_status(work.upper, layer_ec));
  if (!work.committed && !work.layered) {
    take.out.why_nothing = "it made no commit";
    return false;
  }
  if (git_oid_fromstr(&work.tip_id, work.tip.c_str()) != 0) return git_fail();
  if (take.now == work.tip && !work.layered) {
    take.out.why_nothing = "the branch is at its commit already";
    return false;
  }
  return true;
}

// Room the take keeps free on a disk it writes, whatever it writes: a 50th of the disk, at least
// 32 MiB, so that the person's notes and the app's records can still be written.
std::uint64_t free_margin(const struct statvfs& disk) {
  return std::max<std::uint64_t>(std::uint64_t{32} << 20,
                                 static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize / 50);
}

std::uint64_t mib(std::uint64_t bytes) {
  return (bytes + (std::uint64_t{1} << 20) - 1) >> 20;
}

// Whether the vault's disk has room for `needed` bytes and the margin: else why not, in words for
// the person (the take waits, the round's work kept).
std::string no_room_for(const fs::path& vault, std::uint64_t needed) {
  struct statvfs disk {};
  if (::statvfs(vault.c_str(), &disk) != 0) return {};
  const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  const std::uint64_t margin = free_margin(disk);
  if (free >= margin && free - margin >= needed) return {};
  return fmt::format(
      "your disk has too little room for it: it writes {} MiB, and {} MiB of your disk are kept free; it "
      "arrives once there is room",
      mib(needed), mib(margin));
}

// Whether `staging` (a folder of the service's) has room for `staged` bytes and its disk's
// margin, before anything is staged: else why not, in words for the person. On the vault's own
// disk the checks of what the take writes come after the staging, and so count it.
std::string no_room_to_stage(const fs::path& vault, const fs::path& staging, std::uint64_t staged) {
  struct statvfs disk {};
  if (::statvfs(staging.c_str(), &disk) != 0) return {};
  const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  const std::uint64_t margin = free_margin(disk);
  if (free >= margin && free - margin >= staged) return {};
  struct stat vault_disk {
  }, staging_disk{};
  if (::stat(vault.c_str(), &vault_disk) == 0 && ::stat(staging.c_str(), &staging_disk) == 0 &&
      vault_disk.st_dev == staging_disk.st_dev)
    return no_room_for(vault, staged);
  return fmt::format(
      "the folder its take reads the round's work in ({}) has too little room: it needs {} MiB there, and "
      "{} MiB of it are kept free; it arrives once there is room",
      staging.parent_path().string(), mib(staged), mib(margin));
}

// The round's objects over the vault's, for reading its history; the vault's for writing.
struct RoundView {
  std::optional<platform::ScratchDir> scratch;  // a take with no staging of its own stages here
  fs::path staged;
  bool own_staging = false;  // the take's staging folder (TakeJournal), removed with the view
  OdbPtr odb;
  RepositoryPtr repo;

  RoundView() = default;
  RoundView(const RoundView&) = delete;
  RoundView& operator=(const RoundView&) = delete;
  // The staging goes with the check, however it ends: what is taken is in the vault's store.
  ~RoundView() {
    repo.reset();
    odb.reset();
    if (own_staging) (void)utils::remove_guarded(staged, utils::RemoveWhat::tree);
  }
};

// The round's view: told "objects", its objects staged through no link (stage_round_objects)
// under the vault's. None, with why in the take's answer, when its tip is no commit it holds, or
// the branch holds its commits already and it left nothing uncommitted.
Result<std::unique_ptr<RoundView>> open_round_view(TakeState& take, RoundWork& work) {
  if (auto told = tell(take, TakeStep{"objects", take.now, "", take.branch, {}}); !told)
    return fail(std::move(told.error()));
  auto view = std::make_unique<RoundView>();
  std::error_code ec;
  if (take.journal && !take.journal->staging.empty()) {
    view->staged = take.journal->staging;
    (void)utils::remove_guarded(view->staged, utils::RemoveWhat::tree);  // a dead take's
    if (::mkdir(view->staged.c_str(), 0700) != 0)
      return fail(utils::io_error(errno).context(fmt::format("could not make {}", view->staged.string())));
    view->own_staging = true;
  } else {
    auto made = platform::ScratchDir::create("quobel-round-objects");
    if (!made) return fail(std::move(made.error()));
    view->scratch.emplace(std::move(*made));
    view->staged = view->scratch->path();
  }
  if (take.no_room = no_room_to_stage(take.vault.root, view->staged, staging_bytes(work.round));
      !take.no_room.empty())
    return fail(ErrorKind::unavailable, take.no_room);
  fs::create_directories(view->staged / "pack", ec);
  if (auto stage = stage_round_objects(work.round, view->staged); !stage)
    return fail(std::move(stage.error()).context("the round's objects could not be staged"));
  git_odb* raw_odb = nullptr;
  if (git_odb_new(&raw_odb) != 0) return git_fail();
  view->odb.reset(raw_odb);
  git_odb_backend* loose = nullptr;
  git_odb_backend* packs = nullptr;
  if (git_odb_backend_loose(&loose, view->staged.c_str(), -1, 0, 0, 0) != 0 ||
      git_odb_add_backend(view->odb.get(), loose, 2) != 0)
    return git_fail();
  if (git_odb_backend_pack(&packs, view->staged.c_str()) != 0 ||
      git_odb_add_backend(view->odb.get(), packs, 1) != 0)
    return git_fail();
  const fs::path vault_objects = fs::path(git_repository_path(take.vault.repo())) / "objects";
  if (git_odb_add_disk_alternate(view->odb.get(), vault_objects.c_str()) != 0) return git_fail();
  // The service's own copy of what the round started from (its first commit and trees).
  if (!work.start_objects.empty() &&
      git_odb_add_disk_alternate(view->odb.get(), work.start_objects.c_str()) != 0)
    return git_fail();
  git_repository* raw_view = nullptr;
  if (git_repository_wrap_odb(&raw_view, view->odb.get()) != 0) return git_fail();
  view->repo.reset(raw_view);
  git_object* raw_tip = nullptr;
  if (git_object_lookup(&raw_tip, view->repo.get(), &work.tip_id, GIT_OBJECT_COMMIT) != 0) {
    take.out.why_nothing = fmt::format("its {} names no commit it holds", work.ref);
    return std::unique_ptr<RoundView>();
  }
  git_object_free(raw_tip);
  work.held = take.now && git_graph_descendant_of(view->repo.get(), &take.now_id, &work.tip_id) == 1;
  if (work.held && !work.layered) {
    take.out.why_nothing = "the branch holds its commits already";
    return std::unique_ptr<RoundView>();
  }
  return view;
}

// Rebuilds commits of the round's view into the vault's store (round_checked_commits.h), each
// from the one given back to what `known` (commits the vault holds) reaches.
struct HistoryCheck {
  git_repository* view;
  OdbPtr vault_odb;
  std::vector<git_oid> known;
  const RoundChangeRule& rule;
  std::optional<git_oid> base;  // the person's commit the round started from
  const RoundFirstCommit* first;
  std::string_view round;
  TakeBudget budget{};

  Result<CheckedHistory> operator()(const git_oid& from) const {
    return take_checked_history(view, vault_odb.get(), from, known, rule, base ? &*base : nullptr, first,
                                round, &budget);
  }
};

Result<HistoryCheck> history_check(TakeState& take, const RoundWork& work, const RoundView& view,
                                   const RoundChangeRule& rule, std::string_view name) {
  HistoryCheck check{
      view.repo.get(), nullptr, {}, rule, std::nullopt, work.first ? &*work.first : nullptr, name};
  if (take.now) check.known.push_back(take.now_id);
  git_oid base_id;
  if (take.start.base && git_oid_fromstr(&base_id, take.start.base->c_str()) == 0) {
    check.base = base_id;
    check.known.push_back(base_id);
  }
  git_odb* raw_vault_odb = nullptr;
  if (git_repository_odb(&raw_vault_odb, take.vault.repo()) != 0) return git_fail();
  check.vault_odb.reset(raw_vault_odb);
  check.budget.bytes = take.budget;
  git_repository* vault = take.vault.repo();
  check.budget.ignored = [vault](const std::string& path) {
    int ignored = 0;
    return git_ignore_path_is_ignored(&ignored, vault, path.c_str()) == 0 && ignored == 1;
  };
  const fs::path root = take.vault.root;
  std::string* no_room = &take.no_room;
  check.budget.room = [root, no_room](std::uint64_t placed, std::uint64_t objects) -> Result<void> {
    *no_room = no_room_for(root, placed + objects);
    if (!no_room->empty()) return fail(ErrorKind::unavailable, *no_room);
    return {};
  };
  return check;
}

// Its checked history: the round's commits rebuilt by the service, unless the branch holds them
// already (then the checked history is the round's tip) or it made none (the round's start).
Result<void> check_round_history(TakeState& take, const RoundWork& work, HistoryCheck& check) {
  if (work.committed && !work.held) {
    auto history = check(work.tip_id);
    if (!history) return fail(std::move(history.error()).context("the round's commits cannot be taken"));
    take.out.over_budget = history->over_budget;
    take.out.ignored = history->ignored;
    take.checked = std::move(*history);
  } else {
    take.checked.tip = work.held ? work.tip : take.start.base.value_or("");
  }
  return {};
}

// The layer's commit: what the round left uncommitted made one more commit over its checked
// history (round_layer_take.h) and checked alike: made over a checked tree, never over the
// round's own (which may be anything, a tree 100,000 folders deep).
Result<void> check_layer_commit(TakeState& take, RoundWork& work, const RoundView& view, HistoryCheck& check,
                                const RoundChangeRule& rule, std::uint64_t layer_budget) {
  CheckedHistory& checked = take.checked;
  if (!work.layered || checked.tip.empty()) return {};
  git_oid over;
  if (git_oid_fromstr(&over, checked.tip.c_str()) != 0) return git_fail();
  // What its commits placed counts first; the layer's files what is left.
  const std::uint64_t left = layer_budget - std::min(layer_budget, checked.placed);
  auto layer = commit_layer_changes(view.repo.get(), over, work.upper, take.vault.root, rule, left,
                                    check.budget.ignored);
  if (!layer) return fail(std::move(layer.error()).context("the round's uncommitted work cannot be read"));
  for (const UntrackedFile& file : layer->untracked) check.budget.placed_beside += file.size;
  work.untracked = std::move(layer->untracked);
  // Each path once, whether its commits or its layer changed it.
  std::set<std::string> listed(checked.left_out.begin(), checked.left_out.end());
  const auto list = [&](std::string& path) {
    if (!listed.insert(path).second) return;
    ++checked.left_out_count;
    if (checked.left_out.size() < 100) checked.left_out.push_back(std::move(path));
  };
  for (LeftOutPath& out : layer->left_out) {
    if (out.reason == kOverLayerBudget)
      take.out.over_budget.push_back(std::move(out.path));
    else if (out.reason == kSparseFile)
      take.out.sparse.push_back(std::move(out.path));
    else
      list(out.path);
  }
  if (!layer->commit) {
    if (!work.untracked.empty())
      if (std::string why = no_room_for(take.vault.root, check.budget.placed_beside); !why.empty()) {
        take.no_room = why;
        return fail(ErrorKind::unavailable, why);
      }
    return {};
  }
  check.known.push_back(over);
  git_oid layer_id;
  if (git_oid_fromstr(&layer_id, layer->commit->c_str()) != 0) return git_fail();
  auto history = check(layer_id);
  if (!history)
    return fail(std::move(history.error()).context("the round's uncommitted work cannot be taken"));
  take.out.over_budget.insert(take.out.over_budget.end(), history->over_budget.begin(),
                              history->over_budget.end());
  take.out.ignored.insert(take.out.ignored.end(), history->ignored.begin(), history->ignored.end());
  checked.tip = history->tip;
  checked.objects += history->objects;
  checked.kept_aside.insert(checked.kept_aside.end(), history->kept_aside.begin(), history->kept_aside.end());
  for (std::string& path : history->left_out) list(path);
  checked.left_out_count +=
      history->left_out_count - std::min(history->left_out_count, history->left_out.size());
  if (checked.as_one_commit.empty()) checked.as_one_commit = std::move(history->as_one_commit);
  work.taken = *layer->commit;
  work.layer_made = true;
  return {};
}

// Why nothing is taken once the work is checked: the checked history stands for nothing the
// branch does not hold already, or for none of what the round changed. False, with why in the
// take's answer, which holds what the check left out either way.
Result<bool> anything_to_take(TakeState& take, const RoundWork& work) {
  const CheckedHistory& checked = take.checked;
  RoundTake& out = take.out;
  out.objects = checked.objects;
  out.left_out = checked.left_out;
  out.left_out_count = checked.left_out_count;
  out.as_one_commit = checked.as_one_commit;
  // Nothing but what the branch holds already: its own commits taken earlier, or none at all.
  if (!work.layer_made && (work.held || !work.committed || checked.tip.empty())) {
    out.why_nothing =
        work.held && work.committed ? "the branch holds its commits already" : "it made no commit";
    return false;
  }
  if (take.now && checked.tip == *take.now) {
    out.why_nothing = "the branch is at its commit already";
    return false;
  }
  git_oid tip_id;
  if (git_oid_fromstr(&tip_id, checked.tip.c_str()) != 0) return git_fail();
  if (checked.tip != work.taken) {
    // Something was left out: what is taken is the service's own commit for the round's.
    if (take.start.base && checked.tip == *take.start.base) {
      out.why_nothing = "it changed only what was not its to change";
      return false;
    }
    if (take.now && (git_oid_equal(&take.now_id, &tip_id) ||
                     git_graph_descendant_of(take.vault.repo(), &take.now_id, &tip_id) == 1)) {
      out.why_nothing = "the branch holds what it may hand back already";
      return false;
    }
  }
  return true;
}

// The round's commits and what it left in its layer, checked and rebuilt by the service into the
// vault's store, and told "checked"; false, with why in the take's answer, when there is nothing
// to take.
Result<bool> check_round_work(TakeState& take, const fs::path& folder, std::string_view name,
                              const fs::path& layers, const RoundChangeRule& rule,
                              std::uint64_t layer_budget) {
  RoundWork work;
  if (auto found = find_round_work(take, folder, name, layers, work); !found || !*found) return found;
  const auto waits_for_room = [&](Result<void> done) -> Result<bool> {
    if (done) return true;
    if (take.no_room.empty()) return fail(std::move(done.error()));
    // Nothing was written into the vault: the work waits, kept, until the disk has room.
    take.out.kind = RoundTakeKind::waiting;
    take.out.why_nothing = take.no_room;
    return false;
  };
  auto view = open_round_view(take, work);
  if (!view) return waits_for_room(fail(std::move(view.error())));
  if (!*view) return false;
  auto check = history_check(take, work, **view, rule, name);
  if (!check) return fail(std::move(check.error()));
  take.budget = layer_budget;
  check->budget.bytes = layer_budget;
  if (auto history = waits_for_room(check_round_history(take, work, *check)); !history || !*history)
    return history;
  if (auto layer = waits_for_room(check_layer_commit(take, work, **view, *check, rule, layer_budget));
      !layer || !*layer)
    return layer;
  // Beside git, before the work is told checked: a take begun anew from its record reads the
  // layer no more.
  if (!work.untracked.empty()) {
    auto placed = place_untracked_files(work.upper, take.vault.root, work.untracked);
    if (!placed)
      return fail(std::move(placed.error()).context("the round's files beside git cannot be placed"));
    for (LeftOutPath& out : *placed) {
      TV_WARN(kLog, "vault-sync: a round's file {} beside git was left out: {}", out.path, out.reason);
      take.checked.left_out.push_back(std::move(out.path));
      ++take.checked.left_out_count;
    }
  }
  if (auto any = anything_to_take(take, work); !any || !*any) return any;
  if (auto told = tell(take, TakeStep{"checked",
                                      take.now,
                                      take.checked.tip,
                                      take.branch,
                                      {},
                                      take.checked.left_out,
                                      take.checked.left_out_count});
      !told)
    return fail(std::move(told.error()));
  return true;
}

// The move (take_move.h): the branch moved forward to the checked history, or to the sync's merge
// of it with what the branch holds now; told "merged" once the commit it moves to is made, then
// the work tree, the branch and the index brought to it (finish_take).
Result<void> move_onto_branch(TakeState& take) {
  git_repository* repo = take.vault.repo();
  RoundTake& out = take.out;
  git_oid tip_id;
  if (git_oid_fromstr(&tip_id, take.checked.tip.c_str()) != 0) return git_fail();
  std::string target = take.checked.tip;
  MergeApplyOutcome merge;
  out.kind = RoundTakeKind::moved;
  if (take.now && git_graph_descendant_of(repo, &tip_id, &take.now_id) != 1) {
    // The person's branch moved since (or the round rewound its own): the sync's merge of both.
    auto merged = commit_merge_plan(take.vault, *take.now, take.checked.tip);
    if (!merged) return fail(std::move(merged.error().error));
    if (merged->commit.empty()) {
      out.kind = RoundTakeKind::conflicts;
      out.conflicts = std::move(merged->conflicts);
      return {};
    }
    merge = std::move(*merged);
    target = merge.commit;
    out.kind = RoundTakeKind::merged;
  }
  if (auto told = tell(take, TakeStep{"merged", take.now, target, take.branch, {}}); !told)
    return fail(std::move(told.error()));
  if (out.kind == RoundTakeKind::merged) log_kept_both_copies(merge);
  auto finished = finish_take(take.vault, TakeStep{"", take.now, target, take.branch, {}},
                              [&](const TakeStep& step) { return tell(take, step); });
  if (!finished)
    return fail(std::move(finished.error())
                    .context(fmt::format("{} could not be moved to the round's commits", take.branch)));
  out.commit = target;
  out.kept_aside = std::move(take.checked.kept_aside);
  out.kept_aside.insert(out.kept_aside.end(), finished->kept_aside.begin(), finished->kept_aside.end());
  if (take.now)
    if (auto paths = changed_paths_between(take.vault, *take.now, target)) out.changed = std::move(*paths);
  return {};
}

}  // namespace

Result<RoundTake> take_round_commits(const VaultRepo& vault, const fs::path& folder, std::string_view name,
                                     const RoundStart& start, const TakeJournal* journal,
                                     const fs::path& layers, const RoundChangeRule& rule,
                                     std::uint64_t layer_budget) {
  // Why nothing is taken, first: nothing is read or written while the person's HEAD is not on the
  // branch the work goes onto; the take waits, the round's repository and layer kept.
  const Onto onto = branch_to_take_onto(vault, start);
  if (!onto.waits.empty()) {
    RoundTake waits;
    waits.kind = RoundTakeKind::waiting;
    waits.why_nothing = onto.waits;
    return waits;
  }
  TakeState take = take_onto(vault, start, journal, onto.branch);
  // Then the round's view, its checked history and the layer's commit, unless a take cut off
  // after them recorded what they came to.
  auto checked = has_recorded_work(take) ? Result<bool>(take_recorded_work(take, folder, name))
                                         : check_round_work(take, folder, name, layers, rule, layer_budget);
  if (!checked) return fail(std::move(checked.error()));
  if (!*checked) return std::move(take.out);
  // The move.
  if (auto moved = move_onto_branch(take); !moved) return fail(std::move(moved.error()));
  return std::move(take.out);
}

}  // namespace tavrin::services::round_take
