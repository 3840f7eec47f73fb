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
#include "services/round_take/kept_aside.h"
#include "services/vault/git_data.h"
#include "services/vault/git_util.h"
#include "services/vault/sync_signature.h"
#include "services/vault/vault_repo.h"
#include "utils/files/atomic_write.h"
#include "utils/files/beneath.h"
#include "utils/files/io_error.h"

namespace tavrin::services::vault {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::vault_repo";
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
  const std::string prefix = place.name + ".";
  for (const platform::FolderEntry& entry : platform::list_folder(place.folder.get()))
    if (entry.name.starts_with(prefix) && utils::is_temporary_name(entry.name))
      (void)::unlinkat(place.folder.get(), entry.name.c_str(), 0);
}

std::string temporary_in_git(const std::string& file) {
  const fs::path relative(file);
  return (relative.parent_path() / utils::temporary_name_for(relative.filename().string())).generic_string();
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

// Ours put in place: the reference first, then the index, the folders flushed by each put.
Result<void> put_locks(const VaultRepo& vault, const TakeStep& step, const std::vector<LockPlace>& places,
                       const std::function<Result<void>(const TakeStep&)>& tell) {
  for (std::size_t i = 0; i < step.locks.size(); ++i) {
    if (step.locks[i].file == "index") continue;
    if (const int err = places[i].lock().put(identity_of(step.locks[i])); err != 0)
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
    if (const int err = places[i].lock().put(identity_of(step.locks[i])); err != 0)
      return fail(utils::io_error(err).context("the vault's index could not be put in place"));
  }
  return {};
}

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

// Steps 4 and 5 for `step` (its locks not yet claimed), on the index when `with_index`, in git's
// rule: lock, read, write, rename. The locks are claimed as empty temporaries and recorded, then
// placed, the index's first; only then are the branch and the person's index read, and the new
// index built from what was read is written into its lock.
Result<void> move_under_locks(const VaultRepo& vault, TakeStep step, bool with_branch, bool with_index,
                              const std::function<Result<void>(const TakeStep&)>& tell) {
  std::vector<LockPlace> places;
  std::vector<utils::OwnedFd> fds;
  step.locks.clear();
  const auto claim = [&](const std::string& file) -> Result<void> {
    auto place = lock_place(vault, file);
    if (!place) return fail(std::move(place.error()));
    sweep_temporaries(*place);
    const std::string temporary = temporary_in_git(file);
    platform::FileIdentity id;
    int fd = -1;
    if (const int err = place->lock().claim(fs::path(temporary).filename().c_str(), &id, &fd); err != 0)
      return fail(utils::io_error(err).context(fmt::format("could not make .git/{}", temporary)));
    fds.emplace_back(fd);
    places.push_back(std::move(*place));
    step.locks.push_back(lock_of(file, temporary, id));
    return {};
  };
  auto claimed = with_index ? claim("index") : Result<void>{};
  if (claimed && with_branch) claimed = claim(step.branch);
  if (!claimed) {
    remove_temporaries(vault, step);
    return claimed;
  }
  step.step = "locking";
  if (tell)
    if (auto told = tell(step); !told) {
      remove_temporaries(vault, step);
      return told;
    }
  TakeStepScope scope;
  if (!scope) {
    remove_temporaries(vault, step);
    return stopped();
  }
  for (std::size_t i = 0; i < step.locks.size(); ++i) {
    const std::string temporary = fs::path(step.locks[i].temporary).filename().string();
    for (int attempt = 1;; ++attempt) {
      const int err = places[i].lock().place(temporary.c_str());
      if (err == 0) break;
      if (err != EEXIST || attempt == kLockAttempts || takes_stopping()) {
        drop_locks(step, places);
        remove_temporaries(vault, step);
        if (err != EEXIST)
          return fail(utils::io_error(err).context("a lock of the vault's could not be placed"));
        return fail(ErrorKind::busy, held_words(vault.root / ".git" / (step.locks[i].file + ".lock")));
      }
      std::this_thread::sleep_for(kLockPause);
    }
    reached_point(step.locks[i].file == "index" ? "index-locked" : "ref-locked");
  }
  // Under the locks: the branch is where the take found it, and HEAD still on it, or nothing
  // is moved.
  if (with_branch && branch_now(vault, step.branch) != step.old_head) {
    drop_locks(step, places);
    return fail(ErrorKind::busy, fmt::format("{} moved meanwhile", step.branch));
  }
  if (with_branch && with_index && !head_is_on(vault, step.branch)) {
    drop_locks(step, places);
    return fail(ErrorKind::busy, fmt::format("the vault's HEAD left {} meanwhile", step.branch));
  }
  for (std::size_t i = 0; i < step.locks.size(); ++i) {
    std::string bytes = step.new_head + "\n";
    if (step.locks[i].file == "index") {
      auto index = followed_index(vault, step.old_head, step.new_head);
      if (!index) {
        drop_locks(step, places);
        return fail(std::move(index.error()).context("the vault's index could not be brought along"));
      }
      bytes = std::move(*index);
    }
    if (const int err = platform::GitLockFile::fill(fds[i].get(), bytes); err != 0) {
      drop_locks(step, places);
      return fail(
          utils::io_error(err).context(fmt::format("could not write .git/{}.lock", step.locks[i].file)));
    }
  }
  reached_point("written");
  if (auto put = put_locks(vault, step, places, tell); !put) {
    // Once the branch has moved, our index lock stays for the record to settle: without it a
    // commit could be made from the index behind the branch.
    if (!with_branch || branch_now(vault, step.branch) == step.old_head) drop_locks(step, places);
    return put;
  }
  return {};
}

}  // namespace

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
  git_repository* repo = vault.repo();
  TreePtr from_tree = tree_of(repo, from);
  TreePtr to_tree = tree_of(repo, to);
  if ((from && !from_tree) || !to_tree) return git_fail();
  git_diff* raw_diff = nullptr;
  if (git_diff_tree_to_tree(&raw_diff, repo, from_tree.get(), to_tree.get(), nullptr) != 0) return git_fail();
  DiffPtr diff(raw_diff);
  std::vector<std::string> kept;
  std::string mine;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    if (takes_stopping()) return stopped();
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
    reached_point("work-tree-file");
    if (auto put = put_file(folder->get(), name, *bytes, d->new_file.mode); !put)
      return fail(std::move(put.error()).context(fmt::format("could not write {}", path)));
  }
  // Flushed once for the whole move, before the index says the files are there.
  if (auto root = open_folder(vault.root, "", false); root) (void)::syncfs(root->get());
  return kept;
}

Result<void> move_branch_and_index(const VaultRepo& vault, TakeStep step,
                                   const std::function<Result<void>(const TakeStep&)>& tell) {
  if (takes_stopping()) return stopped();
  const bool on_branch = head_is_on(vault, step.branch);
  return move_under_locks(vault, std::move(step), true, on_branch, tell);
}

Result<SettledTake> finish_take(const VaultRepo& vault, const TakeStep& step,
                                const std::function<Result<void>(const TakeStep&)>& tell) {
  SettledTake out;
  if (takes_stopping()) return stopped();
  if (head_is_on(vault, step.branch)) {
    TakeStep at = step;
    at.step = "work-tree";
    at.locks.clear();
    if (tell)
      if (auto told = tell(at); !told) return fail(std::move(told.error()));
    auto kept = move_work_tree(vault, step.old_head, step.new_head);
    if (!kept) return fail(std::move(kept.error()));
    out.kept_aside = std::move(*kept);
  }
  if (auto moved = move_branch_and_index(vault, step, tell); !moved) return fail(std::move(moved.error()));
  out.finished = true;
  return out;
}

Result<void> move_index(const VaultRepo& vault, const std::optional<std::string>& from,
                        const std::string& to) {
  return move_under_locks(vault, TakeStep{"", from, to, "", {}}, false, true, nullptr);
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
    // behind it is read anew under new locks.
    drop_locks(step, places);
    if (auto moved = move_branch_and_index(vault, step, tell); !moved) return fail(std::move(moved.error()));
    out.finished = true;
    return out;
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
  if (head_is_on(vault, step.branch))
    if (auto moved = move_work_tree(vault, *now, out.put_back_commit); !moved)
      return fail(std::move(moved.error()));
  if (auto moved =
          move_branch_and_index(vault, TakeStep{"", *now, out.put_back_commit, step.branch, {}}, tell);
      !moved)
    return fail(std::move(moved.error()));
  return out;
}

}  // namespace tavrin::services::vault
