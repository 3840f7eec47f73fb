#include "services/round_take/take_move.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "platform/atomic_file.h"
#include "platform/file_beneath.h"
#include "platform/owned_fd.h"
#include "platform/scratch_dir.h"
#include "services/round_take/held_lock_watch.h"
#include "services/round_take/kept_aside.h"
#include "services/vault/git_data.h"
#include "services/vault/git_util.h"
#include "services/vault/merge_plan.h"
#include "services/vault/sync_signature.h"
#include "services/vault/vault_repo.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/io_error.h"

namespace tavrin::services::round_take {

using vault::BlobPtr;
using vault::CommitPtr;
using vault::DiffPtr;
using vault::git_fail;
using vault::GitFolder;
using vault::IndexPtr;
using vault::is_branch_name;
using vault::kSyncConflictsFolder;
using vault::oid_hex;
using vault::parse_loose_ref;
using vault::read_git_file;
using vault::read_ref_id;
using vault::sync_signature;
using vault::tree_of;
using vault::TreePtr;
using vault::VaultRepo;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::round_take::move";
constexpr std::size_t kPersonIndexLimit = std::size_t{1} << 30;
constexpr std::size_t kFileLimit = std::size_t{1} << 30;
// How long a lock another program holds is waited for before the take waits for a later pass.
constexpr int kLockAttempts = 10;
constexpr std::chrono::milliseconds kLockPause{200};

// ---- the stop

struct Gate {
  std::mutex mu;
  std::condition_variable idle;
  int running = 0;
  bool stopping = false;
};

Gate& gate() {
  static Gate g;
  return g;
}

std::function<void(std::string_view)>& point_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

void reached_point(std::string_view point) {
  if (point_hook()) point_hook()(point);
}

std::unexpected<Error> stopped() {
  return fail(ErrorKind::cancelled, "the service is stopping; the take goes on at its next start");
}

// ---- files of the vault, beneath its root through no link

// The folder `relative` below `root` opened beneath it through no link, for reading its
// entries and flushing it; with `create`, the folders missing on the way are made, each in the
// folder above it as that was opened.
Result<utils::OwnedFd> open_folder(const fs::path& root, const fs::path& relative, bool create) {
  constexpr int kFolder = O_RDONLY | O_DIRECTORY;
  if (relative.empty() || relative == ".") return utils::open_beneath(root, ".", kFolder);
  auto opened = utils::open_beneath(root, relative, kFolder);
  if (opened || !create || errno != ENOENT) return opened;
  auto above = open_folder(root, relative.parent_path(), true);
  if (!above) return above;
  if (::mkdirat(above->get(), relative.filename().c_str(), 0777) != 0 && errno != EEXIST)
    return fail(utils::io_error(errno).context(fmt::format("could not make {}", relative.string())));
  return utils::open_beneath(root, relative, kFolder);
}

enum class Found { absent, file, other };

// The person's file at `path` as it stands, read beneath the vault through no link: its bytes
// when it is a regular file.
Found look_at(const VaultRepo& vault, const std::string& path, std::string* bytes) {
  auto read = read_git_file(GitFolder{vault.root, ""}, path, kFileLimit);
  if (!read) return Found::other;
  if (!*read) return Found::absent;
  *bytes = std::move(**read);
  return Found::file;
}

bool same_blob(const std::string& bytes, const git_diff_file& file) {
  git_oid id;
  return git_odb_hash(&id, bytes.data(), bytes.size(), GIT_OBJECT_BLOB) == 0 && git_oid_equal(&id, &file.id);
}

bool is_file_mode(std::uint32_t mode) {
  return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE;
}

Result<std::string> blob_bytes(git_repository* repo, const git_oid& id) {
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo, &id) != 0) return git_fail();
  BlobPtr blob(raw);
  return std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                     static_cast<std::size_t>(git_blob_rawsize(blob.get())));
}

// `bytes` put in place as `name` of `folder`, whole, through a temporary beside it; flushed
// with the rest of the move.
Result<void> put_file(int folder, const std::string& name, std::string_view bytes, std::uint32_t mode) {
  if (const int err = platform::write_file_atomically_at(
          folder, name.c_str(), bytes,
          {.mode = mode == GIT_FILEMODE_BLOB_EXECUTABLE ? 0777u : 0666u, .sync = false});
      err != 0)
    return fail(utils::io_error(err));
  return {};
}

// The folders a removal emptied go too, as a checkout removes them.
void remove_emptied_folders(const fs::path& root, fs::path folder) {
  for (; !folder.empty() && folder != "."; folder = folder.parent_path()) {
    auto above = open_folder(root, folder.parent_path(), false);
    if (!above || ::unlinkat(above->get(), folder.filename().c_str(), AT_REMOVEDIR) != 0) return;
  }
}

// The round's version of `path` written under "Sync conflicts/", unless it is there already (a
// move redone).
Result<std::string> keep_aside(const VaultRepo& vault, const std::string& path, std::string_view bytes) {
  const fs::path first = fs::path(std::string(kSyncConflictsFolder)) / path;
  if (std::string there; look_at(vault, first.generic_string(), &there) == Found::file && there == bytes)
    return first.generic_string();
  const fs::path copy = free_conflict_copy_path(vault, path);
  auto folder = open_folder(vault.root, copy.parent_path(), true);
  if (!folder) return fail(std::move(folder.error()));
  if (auto put = put_file(folder->get(), copy.filename().string(), bytes, GIT_FILEMODE_BLOB); !put)
    return fail(std::move(put.error()));
  return copy.generic_string();
}

std::optional<std::string> branch_now(const VaultRepo& vault, const std::string& branch) {
  return read_ref_id(GitFolder{vault.root, ".git"}, branch);
}

// Each path `from` and `to` differ in takes `to`'s entry in `index`, unless the person staged
// something else there or holds a conflict there; a path already at `to`'s is left, so this
// can be done twice.
Result<void> follow_in_index(git_repository* repo, git_index* index, git_tree* from, git_tree* to) {
  git_diff* raw_diff = nullptr;
  if (git_diff_tree_to_tree(&raw_diff, repo, from, to, nullptr) != 0) return git_fail();
  DiffPtr diff(raw_diff);
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    const char* path = d->status == GIT_DELTA_DELETED ? d->old_file.path : d->new_file.path;
    if (git_index_get_bypath(index, path, 1) || git_index_get_bypath(index, path, 2) ||
        git_index_get_bypath(index, path, 3))
      continue;  // a conflict of the person's is theirs to settle
    const git_index_entry* entry = git_index_get_bypath(index, path, 0);
    const bool had = d->status != GIT_DELTA_ADDED;
    const bool as_committed =
        had ? entry && git_oid_equal(&entry->id, &d->old_file.id) && entry->mode == d->old_file.mode
            : entry == nullptr;
    if (!as_committed) continue;  // the person staged something else here: it stays staged
    if (d->status == GIT_DELTA_DELETED) {
      if (int rc = git_index_remove(index, path, 0); rc != 0 && rc != GIT_ENOTFOUND) return git_fail(rc);
    } else {
      git_index_entry moved{};
      moved.mode = d->new_file.mode;
      moved.id = d->new_file.id;
      moved.path = d->new_file.path;
      if (int rc = git_index_add(index, &moved); rc != 0) return git_fail(rc);
    }
  }
  return {};
}

// The bytes of the person's index brought from `from`'s tree to `to`'s, built in a scratch
// folder: the person's index as it stands (none: `to`'s tree whole), followed. Read only while
// our "index.lock" stands, so that nothing staged meanwhile is written over.
Result<std::string> followed_index(const VaultRepo& vault, const std::optional<std::string>& from,
                                   const std::string& to) {
  git_repository* repo = vault.repo();
  TreePtr from_tree = tree_of(repo, from);
  TreePtr to_tree = tree_of(repo, to);
  if ((from && !from_tree) || !to_tree) return git_fail();
  auto scratch = platform::ScratchDir::create("quobel-take-index");
  if (!scratch) return fail(std::move(scratch.error()));
  const fs::path path = scratch->path() / "index";
  auto person = read_git_file(GitFolder{vault.root, ".git"}, "index", kPersonIndexLimit);
  if (!person) return fail(std::move(person.error()).context("the vault's index cannot be read"));
  if (*person)
    if (const int err = platform::write_new_file_at(AT_FDCWD, path.c_str(), **person, {.sync = false});
        err != 0)
      return fail(utils::io_error(err));
  git_index* raw = nullptr;
  if (git_index_open(&raw, path.c_str()) != 0) return git_fail();
  IndexPtr index(raw);
  if (!*person) {
    if (git_index_read_tree(index.get(), to_tree.get()) != 0) return git_fail();
  } else if (auto followed = follow_in_index(repo, index.get(), from_tree.get(), to_tree.get()); !followed) {
    return fail(std::move(followed.error()));
  }
  if (git_index_write(index.get()) != 0) return git_fail();
  auto bytes = read_git_file(GitFolder{scratch->path(), "."}, "index", kPersonIndexLimit);
  if (!bytes || !*bytes) return fail(ErrorKind::io, "the new index could not be read back");
  return std::move(**bytes);
}

std::string held_words(const fs::path& lock) {
  return fmt::format(
      "{} is held by another program (a git command or an editor's git view working in the vault); the "
      "round's work is taken once it is gone. If no git program is running, that file was left by one that "
      "was cut off: remove it",
      lock.string());
}

TakeLock lock_of(std::string file, std::string temporary, const platform::FileIdentity& id) {
  return TakeLock{std::move(file), std::move(temporary), id.device,   id.inode,
                  id.size,         {id.written_ns},      {id.born_ns}};
}

platform::FileIdentity identity_of(const TakeLock& lock) {
  return platform::FileIdentity{lock.device, lock.inode, lock.size, lock.written_ns.value,
                                lock.born_ns.value};
}

// One lock of a take: the folder below ".git" it lies in and git's name of the file.
struct LockPlace {
  utils::OwnedFd folder;
  std::string name;
  platform::GitLockFile lock() const { return {folder.get(), name.c_str()}; }
};

Result<LockPlace> lock_place(const VaultRepo& vault, const std::string& file) {
  const fs::path relative = fs::path(".git") / file;
  auto folder = open_folder(vault.root, relative.parent_path(), true);
  if (!folder) return fail(std::move(folder.error()));
  return LockPlace{std::move(*folder), relative.filename().string()};
}

// The temporaries of `place`'s file a move killed before its record named them, removed: one
// take at a time moves a vault's repository, so none is another's under way.
void sweep_temporaries(const LockPlace& place) {
  for (const platform::FolderEntry& entry : platform::list_folder(place.folder.get()))
    // An older take's name beside a branch may be a branch of the person's: only ours now go.
    if (is_take_lock_temporary(entry.name, place.name) &&
        (place.name == "index" || entry.name.find("..") != std::string::npos))
      (void)::unlinkat(place.folder.get(), entry.name.c_str(), 0);
}

// The reflog line git writes for the branch's move.
void append_reflog(const VaultRepo& vault, const TakeStep& step) {
  auto who = sync_signature(vault);
  if (!who) return;
  const git_signature* s = who->get();
  const int offset = s->when.offset;
  const std::string line = fmt::format("{} {} {} <{}> {} {}{:02}{:02}\tvault-sync: a round's commits\n",
                                       step.old_head.value_or(std::string(40, '0')), step.new_head, s->name,
                                       s->email, static_cast<long long>(s->when.time), offset < 0 ? '-' : '+',
                                       std::abs(offset) / 60, std::abs(offset) % 60);
  const fs::path log = fs::path(".git/logs") / step.branch;
  auto folder = open_folder(vault.root, log.parent_path(), true);
  if (!folder) return;
  utils::OwnedFd fd(::openat(folder->get(), log.filename().c_str(),
                             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd && platform::write_all(fd.get(), line) == 0) (void)::fsync(fd.get());
}

// The locks of one move, claimed as temporaries and then placed (LockedMove).
struct HeldLocks {
  TakeStep step;
  std::vector<LockPlace> places;
  std::vector<utils::OwnedFd> fds;

  void drop() const {
    for (std::size_t i = places.size(); i-- > 0;) (void)places[i].lock().drop(identity_of(step.locks[i]));
  }
  bool has_index() const {
    return std::any_of(step.locks.begin(), step.locks.end(),
                       [](const TakeLock& l) { return l.file == "index"; });
  }
};

void drop_locks(const TakeStep& step, const std::vector<LockPlace>& places) {
  for (std::size_t i = places.size(); i-- > 0;) (void)places[i].lock().drop(identity_of(step.locks[i]));
}

// The temporaries the record names, gone (a lock placed from one is another name).
void remove_temporaries(const VaultRepo& vault, const TakeStep& step) {
  for (const TakeLock& lock : step.locks) {
    const fs::path relative = fs::path(".git") / lock.temporary;
    auto folder = open_folder(vault.root, relative.parent_path(), false);
    if (folder) (void)::unlinkat(folder->get(), relative.filename().c_str(), 0);
  }
}

// Ours put in place: the reference first, then the index, the folders flushed by each put.
Result<void> put_locks(const VaultRepo& vault, const HeldLocks& held,
                       const std::function<Result<void>(const TakeStep&)>& tell) {
  const TakeStep& step = held.step;
  for (std::size_t i = 0; i < step.locks.size(); ++i) {
    if (step.locks[i].file == "index") continue;
    if (const int err = held.places[i].lock().put(identity_of(step.locks[i])); err != 0)
      return fail(utils::io_error(err).context(fmt::format("{} could not be moved", step.branch)));
    append_reflog(vault, step);
    TakeStep moved = step;
    moved.step = "branch-moved";
    // Told only for the record: settling reads the branch and the locks themselves.
    if (tell)
      if (auto told = tell(moved); !told)
        TV_WARN(kLog, "vault-sync: the take's record could not be written: {}", told.error().to_string());
  }
  for (std::size_t i = 0; i < step.locks.size(); ++i) {
    if (step.locks[i].file != "index") continue;
    if (const int err = held.places[i].lock().put(identity_of(step.locks[i])); err != 0)
      return fail(utils::io_error(err).context("the vault's index could not be put in place"));
  }
  return {};
}

// The locks of `files` (git's order: the index's first) claimed as empty temporaries, recorded
// by `tell` as "locking" before any is placed, then placed, each waited for a while when another
// program holds it (then busy, in words the person can act on, and the vault's take is tried
// again once it goes: held_lock_watch.h). On failure nothing of ours stands.
Result<void> claim_and_place(const VaultRepo& vault, const std::vector<std::string>& files, HeldLocks& held,
                             const std::function<Result<void>(const TakeStep&)>& tell) {
  held.step.locks.clear();
  for (const std::string& file : files) {
    auto place = lock_place(vault, file);
    if (!place) {
      remove_temporaries(vault, held.step);
      return fail(std::move(place.error()));
    }
    sweep_temporaries(*place);
    const std::string temporary =
        (fs::path(file).parent_path() / take_lock_temporary_for(fs::path(file).filename().string()))
            .generic_string();
    platform::FileIdentity id;
    int fd = -1;
    if (const int err = place->lock().claim(fs::path(temporary).filename().c_str(), &id, &fd); err != 0) {
      remove_temporaries(vault, held.step);
      return fail(utils::io_error(err).context(fmt::format("could not make .git/{}", temporary)));
    }
    held.fds.emplace_back(fd);
    held.places.push_back(std::move(*place));
    held.step.locks.push_back(lock_of(file, temporary, id));
  }
  held.step.step = "locking";
  if (tell)
    if (auto told = tell(held.step); !told) {
      remove_temporaries(vault, held.step);
      return told;
    }
  for (std::size_t i = 0; i < held.step.locks.size(); ++i) {
    const std::string temporary = fs::path(held.step.locks[i].temporary).filename().string();
    for (int attempt = 1;; ++attempt) {
      const int err = held.places[i].lock().place(temporary.c_str());
      if (err == 0) break;
      // Watched already, the lock is not waited for here: its going wakes the take.
      if (err != EEXIST || attempt == kLockAttempts || takes_stopping() || watching_held_lock(vault.root)) {
        held.drop();
        remove_temporaries(vault, held.step);
        if (err != EEXIST)
          return fail(utils::io_error(err).context("a lock of the vault's could not be placed"));
        const fs::path lock = vault.root / ".git" / (held.step.locks[i].file + ".lock");
        watch_held_lock(vault.root, lock);
        return fail(ErrorKind::busy, held_words(lock));
      }
      std::this_thread::sleep_for(kLockPause);
    }
    reached_point(held.step.locks[i].file == "index" ? "index-locked" : "ref-locked");
  }
  return {};
}

// How a move of the work tree goes: forward from `from`'s tree to `to`'s (move_work_tree), or
// back, a move forward undone where nothing changed the files since.
enum class TreeWay { forward, back };

// The work tree brought along (`forward`, as move_work_tree says) or put back: each path `from`
// and `to` differ in goes back to `from`'s only where the person's file is still `to`'s (or
// absent where `to` has none), and the round's copy a forward move kept aside under "Sync
// conflicts/" goes, where it is still that; every other path stays as the person has it.
// `may_stop`: a stop of the service cuts it off between paths (not under the locks, whose step
// the stop waits for).
Result<std::vector<std::string>> write_work_tree(const VaultRepo& vault,
                                                 const std::optional<std::string>& from,
                                                 const std::string& to, TreeWay way, bool may_stop) {
  git_repository* repo = vault.repo();
  const std::optional<std::string> a = way == TreeWay::forward ? from : std::optional<std::string>(to);
  const std::optional<std::string> b = way == TreeWay::forward ? std::optional<std::string>(to) : from;
  TreePtr from_tree = tree_of(repo, a);
  TreePtr to_tree = tree_of(repo, b);
  if ((a && !from_tree) || (b && !to_tree)) return git_fail();
  git_diff* raw_diff = nullptr;
  if (git_diff_tree_to_tree(&raw_diff, repo, from_tree.get(), to_tree.get(), nullptr) != 0) return git_fail();
  DiffPtr diff(raw_diff);
  std::vector<std::string> kept;
  std::string mine;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    if (may_stop && takes_stopping()) return stopped();
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    const bool had = d->status != GIT_DELTA_ADDED && is_file_mode(d->old_file.mode);
    const bool has = d->status != GIT_DELTA_DELETED;
    if (has && !is_file_mode(d->new_file.mode)) continue;  // no round hands back a link; git's to check out
    const std::string path = has ? d->new_file.path : d->old_file.path;
    const fs::path relative(path);
    auto folder = open_folder(vault.root, relative.parent_path(), has);
    const std::string name = relative.filename().string();
    const Found found = folder ? look_at(vault, path, &mine) : Found::other;
    if (has && found == Found::file && same_blob(mine, d->new_file)) continue;  // there already
    if (!has && found == Found::absent) continue;
    const bool as_before =
        had ? found == Found::file && same_blob(mine, d->old_file) : found == Found::absent;
    if (!as_before) {
      if (way == TreeWay::back) {
        // The person's since, or never the round's: it stays. A copy kept aside goes.
        if (!had || d->status == GIT_DELTA_ADDED) continue;
        const fs::path copy = fs::path(std::string(kSyncConflictsFolder)) / path;
        std::string there;
        auto bytes = blob_bytes(repo, d->old_file.id);
        if (bytes && look_at(vault, copy.generic_string(), &there) == Found::file && there == *bytes)
          if (auto above = open_folder(vault.root, copy.parent_path(), false);
              above && ::unlinkat(above->get(), copy.filename().c_str(), 0) == 0)
            remove_emptied_folders(vault.root, copy.parent_path());
        continue;
      }
      // The person's own stays; the round's version beside it.
      if (!has) continue;
      auto bytes = blob_bytes(repo, d->new_file.id);
      if (!bytes) return fail(std::move(bytes.error()));
      auto copy = keep_aside(vault, path, *bytes);
      if (!copy) {
        TV_WARN(kLog, "vault-sync: the round's {} could not be kept aside: {}", path,
                copy.error().to_string());
        continue;
      }
      TV_WARN(kLog, "vault-sync: {} was changed here since; the round's version is kept as {}", path, *copy);
      kept.push_back(*copy);
      continue;
    }
    if (!has) {
      if (::unlinkat(folder->get(), name.c_str(), 0) != 0 && errno != ENOENT)
        return fail(utils::io_error(errno).context(fmt::format("could not remove {}", path)));
      remove_emptied_folders(vault.root, relative.parent_path());
      continue;
    }
    auto bytes = blob_bytes(repo, d->new_file.id);
    if (!bytes) return fail(std::move(bytes.error()));
    if (way == TreeWay::forward) reached_point("work-tree-file");
    if (auto put = put_file(folder->get(), name, *bytes, d->new_file.mode); !put)
      return fail(std::move(put.error()).context(fmt::format("could not write {}", path)));
  }
  // Flushed once for the whole move, before the index says the files are there.
  if (auto root = open_folder(vault.root, "", false); root) (void)::syncfs(root->get());
  return kept;
}

// What a move under the locks came to.
struct LockedMove {
  std::vector<std::string> kept_aside;
  std::string waits;  // HEAD left the branch: nothing moved, the work tree put back
};

// Steps 3 to 5 (move_branch_and_index): git's rule, lock, read, write, rename. The locks are
// claimed and placed (the index's only when HEAD is on the branch, or `with_branch` false); under
// them the branch is checked still where the take found it and HEAD still on it, the work tree
// written when `with_work_tree` (told "work-tree", the locks standing, so that the person's git
// waits or is refused and never writes in between), HEAD checked once more, and only then the
// person's index read, the new index built from it and the branch's new value written into the
// locks, which are put in place.
Result<LockedMove> move_under_locks(const VaultRepo& vault, TakeStep step, bool with_branch,
                                    bool with_work_tree,
                                    const std::function<Result<void>(const TakeStep&)>& tell) {
  LockedMove out;
  const bool with_index = !with_branch || head_is_on(vault, step.branch);
  if (with_branch && with_work_tree && !with_index) {
    out.waits = head_waits(vault, step.branch);
    return out;
  }
  std::vector<std::string> files;
  if (with_index) files.emplace_back("index");
  if (with_branch) files.push_back(step.branch);
  HeldLocks held{std::move(step), {}, {}};
  TakeStepScope scope;
  if (!scope) return stopped();
  if (auto claimed = claim_and_place(vault, files, held, tell); !claimed)
    return fail(std::move(claimed.error()));
  const TakeStep& at = held.step;
  const auto head_left = [&] { return with_branch && with_index && !head_is_on(vault, at.branch); };
  // Under the locks: the branch is where the take found it, and HEAD still on it, or nothing is
  // moved.
  if (with_branch && branch_now(vault, at.branch) != at.old_head) {
    held.drop();
    return fail(ErrorKind::busy, fmt::format("{} moved meanwhile", at.branch));
  }
  if (head_left()) {
    held.drop();
    out.waits = head_waits(vault, at.branch);
    return out;
  }
  if (with_work_tree) {
    TakeStep writing = at;
    writing.step = "work-tree";
    if (tell)
      if (auto told = tell(writing); !told) {
        held.drop();
        return fail(std::move(told.error()));
      }
    auto kept = write_work_tree(vault, at.old_head, at.new_head, TreeWay::forward, false);
    // HEAD moved by a program that takes no index lock (git's plumbing): what was written goes
    // back, and the take waits for HEAD.
    if (kept && head_left()) {
      (void)write_work_tree(vault, at.old_head, at.new_head, TreeWay::back, false);
      held.drop();
      out.waits = head_waits(vault, at.branch);
      return out;
    }
    if (!kept) {
      // Cut off half-way (a full disk): what was written goes back, and the move is made anew later.
      (void)write_work_tree(vault, at.old_head, at.new_head, TreeWay::back, false);
      held.drop();
      return fail(std::move(kept.error()));
    }
    out.kept_aside = std::move(*kept);
  }
  for (std::size_t i = 0; i < at.locks.size(); ++i) {
    std::string bytes = at.new_head + "\n";
    if (at.locks[i].file == "index") {
      auto index = followed_index(vault, at.old_head, at.new_head);
      if (!index) {
        held.drop();
        return fail(std::move(index.error()).context("the vault's index could not be brought along"));
      }
      bytes = std::move(*index);
    }
    if (const int err = platform::GitLockFile::fill(held.fds[i].get(), bytes); err != 0) {
      held.drop();
      return fail(
          utils::io_error(err).context(fmt::format("could not write .git/{}.lock", at.locks[i].file)));
    }
  }
  reached_point("written");
  if (auto put = put_locks(vault, held, tell); !put) {
    // Once the branch has moved, our index lock stays for the record to settle: without it a
    // commit could be made from the index behind the branch.
    if (!with_branch || branch_now(vault, at.branch) == at.old_head) held.drop();
    return fail(std::move(put.error()));
  }
  return out;
}

// The work tree put back under the index's lock alone (the branch was never moved): what a take
// cut off after writing it left, once HEAD is no more on its branch.
Result<void> put_back_work_tree(const VaultRepo& vault, const TakeStep& step) {
  HeldLocks held{TakeStep{"", step.old_head, step.new_head, step.branch, {}}, {}, {}};
  TakeStepScope scope;
  if (!scope) return stopped();
  if (auto claimed = claim_and_place(vault, {"index"}, held, nullptr); !claimed)
    return fail(std::move(claimed.error()));
  auto back = write_work_tree(vault, step.old_head, step.new_head, TreeWay::back, false);
  held.drop();
  if (!back) return fail(std::move(back.error()));
  return {};
}

}  // namespace

std::string head_waits(const VaultRepo& vault, const std::string& branch) {
  if (head_is_on(vault, branch)) return {};
  auto text = read_git_file(GitFolder{vault.root, ".git"}, "HEAD", 4096);
  const auto head = text && *text ? parse_loose_ref(**text) : std::nullopt;
  const std::string on = head && is_branch_name(head->target) ? head->target : std::string();
  const auto short_name = [](std::string_view ref) {
    return std::string(ref.starts_with("refs/heads/") ? ref.substr(11) : ref);
  };
  const std::string name = short_name(branch);
  if (on.empty())
    return fmt::format(
        "your vault is on no branch (an older commit is checked out); it arrives once {} is checked out "
        "again",
        name);
  return fmt::format(
      "your vault is on {}, not on {} where the round began; it arrives once {} is checked out again",
      short_name(on), name, name);
}

void sweep_take_lock_temporaries(const fs::path& root) {
  auto git = open_folder(root, ".git", false);
  if (!git) return;
  for (const platform::FolderEntry& entry : platform::list_folder(git->get()))
    if (is_take_lock_temporary(entry.name, "index")) (void)::unlinkat(git->get(), entry.name.c_str(), 0);
  // The branches' beside them, at any depth below "refs/heads" (a branch "a/b" locks in "a").
  const std::function<void(const fs::path&, int)> sweep = [&](const fs::path& relative, int depth) {
    auto folder = open_folder(root, relative, false);
    if (!folder || depth > 16) return;
    for (const platform::FolderEntry& entry : platform::list_folder(folder->get())) {
      if (entry.type == platform::EntryType::folder) {
        sweep(relative / entry.name, depth + 1);
        continue;
      }
      const auto at = entry.name.find("..");
      if (entry.type == platform::EntryType::file && at != std::string::npos && at > 0 &&
          is_take_lock_temporary(entry.name, entry.name.substr(0, at)))
        (void)::unlinkat(folder->get(), entry.name.c_str(), 0);
    }
  };
  sweep(".git/refs/heads", 0);
}

TakeStepScope::TakeStepScope() {
  std::lock_guard lock(gate().mu);
  entered_ = !gate().stopping;
  if (entered_) ++gate().running;
}

TakeStepScope::~TakeStepScope() {
  if (!entered_) return;
  std::lock_guard lock(gate().mu);
  if (--gate().running == 0) gate().idle.notify_all();
}

void set_take_point_hook(std::function<void(std::string_view point)> hook) {
  point_hook() = std::move(hook);
}

bool head_is_on(const VaultRepo& vault, const std::string& branch) {
  auto text = read_git_file(GitFolder{vault.root, ".git"}, "HEAD", 4096);
  if (!text || !*text) return false;
  const auto head = parse_loose_ref(**text);
  return head && !head->target.empty() && head->target == branch;
}

bool takes_stopping() {
  std::lock_guard lock(gate().mu);
  return gate().stopping;
}

bool stop_takes(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(gate().mu);
  gate().stopping = true;
  return gate().idle.wait_until(lock, deadline, [] { return gate().running == 0; });
}

void resume_takes() {
  std::lock_guard lock(gate().mu);
  gate().stopping = false;
}

Result<std::vector<std::string>> move_work_tree(const VaultRepo& vault,
                                                const std::optional<std::string>& from,
                                                const std::string& to) {
  return write_work_tree(vault, from, to, TreeWay::forward, true);
}

Result<std::string> move_branch_and_index(const VaultRepo& vault, TakeStep step,
                                          const std::function<Result<void>(const TakeStep&)>& tell) {
  if (takes_stopping()) return stopped();
  auto moved = move_under_locks(vault, std::move(step), true, false, tell);
  if (!moved) return fail(std::move(moved.error()));
  return std::move(moved->waits);
}

Result<SettledTake> finish_take(const VaultRepo& vault, const TakeStep& step,
                                const std::function<Result<void>(const TakeStep&)>& tell) {
  SettledTake out;
  if (takes_stopping()) return stopped();
  if (step.step == "work-tree" && !head_is_on(vault, step.branch)) {
    // Cut off writing the work tree, and HEAD gone from the branch since: what it wrote goes back.
    if (auto back = put_back_work_tree(vault, step); !back) return fail(std::move(back.error()));
    out.waits = head_waits(vault, step.branch);
    return out;
  }
  auto moved = move_under_locks(vault, step, true, true, tell);
  if (!moved) return fail(std::move(moved.error()));
  out.waits = std::move(moved->waits);
  out.finished = out.waits.empty();
  out.kept_aside = std::move(moved->kept_aside);
  return out;
}

Result<void> move_index(const VaultRepo& vault, const std::optional<std::string>& from,
                        const std::string& to) {
  auto moved = move_under_locks(vault, TakeStep{"", from, to, "", {}}, false, false, nullptr);
  if (!moved) return fail(std::move(moved.error()));
  return {};
}

Result<SettledTake> settle_take_locks(const VaultRepo& vault, const TakeStep& step,
                                      const std::function<Result<void>(const TakeStep&)>& tell) {
  std::vector<LockPlace> places;
  for (const TakeLock& lock : step.locks) {
    auto place = lock_place(vault, lock.file);
    if (!place) return fail(std::move(place.error()));
    places.push_back(std::move(*place));
  }
  remove_temporaries(vault, step);
  const auto ours = [&](std::string_view file) {
    for (std::size_t i = 0; i < step.locks.size(); ++i)
      if (step.locks[i].file == file) return places[i].lock().holds(identity_of(step.locks[i]));
    return false;
  };
  const bool index_ours = ours("index");
  const bool index_named =
      std::any_of(step.locks.begin(), step.locks.end(), [](const TakeLock& l) { return l.file == "index"; });
  const auto now = branch_now(vault, step.branch);
  SettledTake out;
  if (now == step.old_head && now != step.new_head) {
    // Cut off before the branch moved: what stands of ours may be half written, and the index
    // behind it is read anew under new locks. The work tree may be half written too (cut off at
    // "work-tree"): the move is made again over it, or, HEAD gone from the branch meanwhile (our
    // lock removed by hand), what it wrote is put back and the take waits for HEAD.
    drop_locks(step, places);
    if (!head_is_on(vault, step.branch)) {
      if (step.step == "work-tree" || step.step == "locking")
        if (auto back = put_back_work_tree(vault, step); !back) return fail(std::move(back.error()));
      out.waits = head_waits(vault, step.branch);
      return out;
    }
    return finish_take(vault, step, tell);
  }
  // The reference is no more to place: only ours of the index may still be.
  for (std::size_t i = 0; i < step.locks.size(); ++i)
    if (step.locks[i].file != "index") (void)places[i].lock().drop(identity_of(step.locks[i]));
  if (now == step.new_head) {
    if (index_ours) {
      for (std::size_t i = 0; i < step.locks.size(); ++i)
        if (step.locks[i].file == "index")
          if (const int err = places[i].lock().put(identity_of(step.locks[i])); err != 0)
            return fail(utils::io_error(err).context("the vault's index could not be put in place"));
    } else if (index_named && head_is_on(vault, step.branch)) {
      // Followed already, or its lock removed by hand: following again changes only what is behind.
      if (auto moved = move_index(vault, step.old_head, step.new_head); !moved)
        return fail(std::move(moved.error()));
    }
    out.finished = true;
    return out;
  }
  drop_locks(step, places);
  return put_back_taken_out(vault, step, tell);
}

Result<SettledTake> put_back_taken_out(const VaultRepo& vault, const TakeStep& step,
                                       const std::function<Result<void>(const TakeStep&)>& tell) {
  SettledTake out;
  git_repository* repo = vault.repo();
  const auto now = branch_now(vault, step.branch);
  git_oid now_id, new_id;
  if (!now || git_oid_fromstr(&now_id, now->c_str()) != 0 ||
      git_oid_fromstr(&new_id, step.new_head.c_str()) != 0)
    return out;
  if (*now != step.new_head && git_graph_descendant_of(repo, &now_id, &new_id) != 1) return out;
  out.finished = true;
  TreePtr old_tree = tree_of(repo, step.old_head);
  TreePtr new_tree = tree_of(repo, step.new_head);
  TreePtr now_tree = tree_of(repo, *now);
  if ((step.old_head && !old_tree) || !new_tree || !now_tree) return git_fail();
  git_diff* raw_diff = nullptr;
  if (git_diff_tree_to_tree(&raw_diff, repo, old_tree.get(), new_tree.get(), nullptr) != 0) return git_fail();
  DiffPtr diff(raw_diff);
  git_index* raw_index = nullptr;
  if (git_index_new(&raw_index) != 0) return git_fail();
  IndexPtr index(raw_index);
  if (git_index_read_tree(index.get(), now_tree.get()) != 0) return git_fail();
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    const char* path = d->status == GIT_DELTA_DELETED ? d->old_file.path : d->new_file.path;
    const git_index_entry* entry = git_index_get_bypath(index.get(), path, 0);
    const bool had = d->status != GIT_DELTA_ADDED;
    // Taken out: the later commits brought it back to what it was before the take.
    const bool as_before = had ? entry && git_oid_equal(&entry->id, &d->old_file.id) : entry == nullptr;
    if (!as_before) continue;
    if (d->status == GIT_DELTA_DELETED) {
      if (git_index_remove(index.get(), path, 0) != 0) continue;
    } else {
      git_index_entry back{};
      back.mode = d->new_file.mode;
      back.id = d->new_file.id;
      back.path = d->new_file.path;
      if (git_index_add(index.get(), &back) != 0) continue;
    }
    out.put_back.emplace_back(path);
  }
  if (out.put_back.empty()) return out;
  git_oid tree_id;
  if (git_index_write_tree_to(&tree_id, index.get(), repo) != 0) return git_fail();
  git_tree* raw_tree = nullptr;
  if (git_tree_lookup(&raw_tree, repo, &tree_id) != 0) return git_fail();
  TreePtr tree(raw_tree);
  git_commit* raw_parent = nullptr;
  if (git_commit_lookup(&raw_parent, repo, &now_id) != 0) return git_fail();
  CommitPtr parent(raw_parent);
  auto who = sync_signature(vault);
  if (!who) return fail(std::move(who.error()));
  const std::string message =
      fmt::format("vault-sync: put back {} path(s) of a round's work that a later commit took out\n",
                  out.put_back.size());
  const git_commit* parents[] = {parent.get()};
  git_oid made;
  if (git_commit_create(&made, repo, nullptr, who->get(), who->get(), nullptr, message.c_str(), tree.get(), 1,
                        parents) != 0)
    return git_fail();
  out.put_back_commit = oid_hex(made);
  // The work tree with the index and the branch, under their locks, while HEAD is on the branch;
  // a branch HEAD is not on is moved alone, as git moves one that is not checked out.
  const TakeStep back{"", *now, out.put_back_commit, step.branch, {}};
  auto moved = move_under_locks(vault, back, true, head_is_on(vault, step.branch), tell);
  if (!moved) return fail(std::move(moved.error()));
  if (!moved->waits.empty()) {
    // HEAD left meanwhile: the put-back commit stays unnamed, and it is made anew later.
    out.finished = false;
    out.put_back.clear();
    out.put_back_commit.clear();
    out.waits = std::move(moved->waits);
  }
  return out;
}

}  // namespace tavrin::services::round_take
