#include "services/round_take/round_layer_take.h"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/atomic_file.h"

#include "platform/file_beneath.h"
#include "services/round_take/round_change_rule.h"
#include "services/round_take/round_layer.h"
#include "services/round_take/tree_names.h"
#include "services/vault/git_data.h"
#include "services/vault/git_util.h"
#include "services/vault/sync_signature.h"

namespace tavrin::services::round_take {

using vault::CommitPtr;
using vault::git_fail;
using vault::GitPtr;
using vault::IndexPtr;
using vault::kSyncAuthorEmail;
using vault::kSyncAuthorName;
using vault::oid_hex;
using vault::SignaturePtr;
using vault::TreePtr;

namespace {

namespace fs = std::filesystem;

// A day of a round's notes is far below; a file larger is no note.
constexpr std::size_t kLayerFileLimit = std::size_t{1} << 30;
// Entries read from one layer; beyond it the rest is left out.
constexpr std::size_t kEntryLimit = 1'000'000;
// A file below this is never judged sparse: a file system may keep a small one in no block.
constexpr std::uint64_t kSparseFloor = 64 * 1024;

using OdbPtr = GitPtr<git_odb, git_odb_free>;

class LayerReader {
 public:
  LayerReader(git_repository* view, git_tree* tip, git_index* index, fs::path upper, fs::path person,
              const RoundChangeRule& rule, std::uint64_t budget,
              const std::function<bool(const std::string&)>& ignored)
      : view_(view),
        tip_(tip),
        index_(index),
        upper_(std::move(upper)),
        person_(std::move(person)),
        rule_(rule),
        left_(budget),
        ignored_(ignored) {}

  std::vector<LeftOutPath> left_out;
  std::vector<UntrackedFile> untracked;

  Result<void> read() {
    upper_fd_ = platform::OwnedFd(::open(upper_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    person_fd_ = platform::OwnedFd(::open(person_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!upper_fd_) return {};
    // The folders still to read, deepest last; each opened beneath the root through no link.
    std::vector<std::string> todo{""};
    while (!todo.empty()) {
      const std::string folder = std::move(todo.back());
      todo.pop_back();
      const platform::Opened fd =
          platform::open_beneath(upper_fd_.get(), folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
      if (!fd.fd) {
        if (!folder.empty()) left_out.push_back({folder, "could not be read"});
        continue;
      }
      if (!folder.empty() && is_overlay_opaque(fd.fd.get())) remove_below(folder);
      for (const platform::FolderEntry& e : platform::list_folder(fd.fd.get())) {
        const std::string path = folder.empty() ? e.name : folder + "/" + e.name;
        if (++entries_ > kEntryLimit) {
          left_out.push_back({path, "beyond the entries one layer may hold"});
          continue;
        }
        if (path.size() > kLayerPathLimit || is_refused_tree_name(e.name)) {
          left_out.push_back({path, "a name or path no round may hand back"});
          continue;
        }
        // Not read at all: what the round may not change never reaches its commit.
        if (!rule_.may_change(path) && !rule_.may_hold_unchangeable(path)) {
          left_out.push_back({path, rule_.why_refused(path)});
          continue;
        }
        if (is_overlay_whiteout(e.status)) {
          remove_below(path);
          (void)git_index_remove(index_, path.c_str(), 0);
        } else if (e.type == platform::EntryType::folder) {
          (void)git_index_remove(index_, path.c_str(), 0);  // a file the folder replaces
          todo.push_back(path);
        } else if (e.type == platform::EntryType::file) {
          if (auto added = add_file(path, e.status); !added) return added;
        } else {
          left_out.push_back({path, "a link or a special file"});
        }
      }
    }
    return {};
  }

 private:
  void remove_below(const std::string& folder) {
    (void)git_index_remove_directory(index_, folder.c_str(), 0);
  }

  Result<void> add_file(const std::string& path, const struct stat& st) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Its blocks far fewer than its size: written out whole, it would fill the person's disk
    // with what the round's space never held.
    if (size > kSparseFloor && static_cast<std::uint64_t>(st.st_blocks) * 512 < size / 8) {
      left_out.push_back({path, std::string(kSparseFile)});
      return {};
    }
    // What the vault's ignore rules keep out of git goes beside it, untracked, within the budget.
    if (ignored_ && !git_index_get_bypath(index_, path.c_str(), 0) && ignored_(path)) {
      if (size > left_) {
        left_out.push_back({path, std::string(kOverLayerBudget)});
        return {};
      }
      left_ -= size;
      untracked.push_back({path, size});
      return {};
    }
    // Beyond what is left of the budget it is not read, unless it may be a copy of what stands
    // there already (the same size), which costs nothing.
    if (size > left_ && !same_size_as_there(path, size)) {
      left_out.push_back({path, std::string(kOverLayerBudget)});
      return {};
    }
    const platform::FileRead file =
        platform::read_file_beneath(upper_fd_.get(), path, {.limit = kLayerFileLimit});
    if (file.fault != platform::FileFault::none) {
      left_out.push_back({path, "could not be read"});
      return {};
    }
    const std::string& bytes = file.bytes;
    git_oid id;
    if (git_odb_hash(&id, bytes.data(), bytes.size(), GIT_OBJECT_BLOB) != 0) return git_fail();
    const git_index_entry* there = git_index_get_bypath(index_, path.c_str(), 0);
    if (there && git_oid_equal(&there->id, &id)) return {};  // as the round's last commit holds it
    // The person's file as it stands, copied up unchanged (by a copy back into a folder the round
    // emptied, too): no change of the round's, so what its last commit holds there stays.
    if (const platform::FileRead mine =
            platform::read_file_beneath(person_fd_.get(), path, {.limit = kLayerFileLimit});
        mine.fault == platform::FileFault::none && mine.bytes == bytes)
      return keep_as_committed(path);
    if (bytes.size() > left_) {
      left_out.push_back({path, std::string(kOverLayerBudget)});
      return {};
    }
    left_ -= bytes.size();
    git_oid written;
    if (git_blob_create_from_buffer(&written, view_, bytes.data(), bytes.size()) != 0) return git_fail();
    (void)git_index_remove_directory(index_, path.c_str(), 0);  // a folder the file replaces
    git_index_entry entry{};
    entry.mode = (st.st_mode & S_IXUSR) ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
    entry.id = written;
    entry.path = path.c_str();
    if (git_index_add(index_, &entry) != 0) left_out.push_back({path, "a path git refuses"});
    return {};
  }

  // Whether the round's last commit or the person's work tree holds a file of `size` bytes at
  // `path`, read as data (through no link).
  bool same_size_as_there(const std::string& path, std::uint64_t size) {
    if (const git_index_entry* there = git_index_get_bypath(index_, path.c_str(), 0)) {
      git_odb* raw = nullptr;
      if (git_repository_odb(&raw, view_) == 0) {
        OdbPtr odb(raw);
        std::size_t blob = 0;
        git_object_t type = GIT_OBJECT_INVALID;
        if (git_odb_read_header(&blob, &type, odb.get(), &there->id) == 0 && blob == size) return true;
      }
    }
    const platform::Opened fd = platform::open_beneath(person_fd_.get(), path, O_RDONLY | O_NONBLOCK);
    struct stat st {};
    return fd.fd && ::fstat(fd.fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) == size;
  }

  Result<void> keep_as_committed(const std::string& path) {
    git_tree_entry* raw = nullptr;
    if (git_tree_entry_bypath(&raw, tip_, path.c_str()) != 0) return {};
    GitPtr<git_tree_entry, git_tree_entry_free> committed(raw);
    if (git_tree_entry_type(committed.get()) != GIT_OBJECT_BLOB) return {};
    git_index_entry entry{};
    entry.mode = git_tree_entry_filemode(committed.get());
    entry.id = *git_tree_entry_id(committed.get());
    entry.path = path.c_str();
    if (git_index_add(index_, &entry) != 0) return git_fail();
    return {};
  }

  git_repository* view_;
  git_tree* tip_;
  git_index* index_;
  fs::path upper_;
  fs::path person_;
  // Opened as read() starts; every file and folder of theirs is reached beneath them.
  platform::OwnedFd upper_fd_;
  platform::OwnedFd person_fd_;
  const FoldedChangeRule rule_;  // asked of every entry of the layer
  std::uint64_t left_;           // of the budget
  const std::function<bool(const std::string&)>& ignored_;
  std::size_t entries_ = 0;
};

}  // namespace

Result<LayerCommit> commit_layer_changes(git_repository* view, const git_oid& tip, const fs::path& upper,
                                         const fs::path& person, const RoundChangeRule& rule,
                                         std::uint64_t budget,
                                         const std::function<bool(const std::string&)>& ignored) {
  LayerCommit out;
  struct stat st {};
  if (::lstat(upper.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  git_commit* raw_commit = nullptr;
  if (git_commit_lookup(&raw_commit, view, &tip) != 0) return git_fail();
  CommitPtr parent(raw_commit);
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, parent.get()) != 0) return git_fail();
  TreePtr tree(raw_tree);
  git_index* raw_index = nullptr;
  if (git_index_new(&raw_index) != 0) return git_fail();
  IndexPtr index(raw_index);
  if (git_index_read_tree(index.get(), tree.get()) != 0) return git_fail();
  LayerReader reader(view, tree.get(), index.get(), upper, person, rule, budget, ignored);
  if (auto read = reader.read(); !read) return fail(std::move(read.error()));
  out.left_out = std::move(reader.left_out);
  out.untracked = std::move(reader.untracked);
  git_oid tree_id;
  if (git_index_write_tree_to(&tree_id, index.get(), view) != 0) return git_fail();
  if (git_oid_equal(&tree_id, git_tree_id(tree.get()))) return out;
  git_tree* raw_new = nullptr;
  if (git_tree_lookup(&raw_new, view, &tree_id) != 0) return git_fail();
  TreePtr new_tree(raw_new);
  // The service's commit of what the round left: the take rebuilds it as it does the round's own.
  git_signature* raw_who = nullptr;
  if (git_signature_now(&raw_who, kSyncAuthorName, kSyncAuthorEmail) != 0) return git_fail();
  SignaturePtr who(raw_who);
  const git_commit* parents[] = {parent.get()};
  git_oid made;
  if (git_commit_create(&made, view, nullptr, who.get(), who.get(), nullptr,
                        "the round's work left uncommitted\n", new_tree.get(), 1, parents) != 0)
    return git_fail();
  out.commit = oid_hex(made);
  return out;
}

Result<std::vector<LeftOutPath>> place_untracked_files(const fs::path& upper, const fs::path& person,
                                                       const std::vector<UntrackedFile>& files) {
  std::vector<LeftOutPath> left;
  const platform::OwnedFd from(::open(upper.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const platform::OwnedFd into(::open(person.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!from || !into) {
    for (const UntrackedFile& file : files) left.push_back({file.path, "could not be read"});
    return left;
  }
  for (const UntrackedFile& file : files) {
    const platform::FileRead read =
        platform::read_file_beneath(from.get(), file.path, {.limit = kLayerFileLimit});
    if (read.fault != platform::FileFault::none) {
      left.push_back({file.path, "could not be read"});
      continue;
    }
    const fs::path path(file.path);
    const platform::Opened folder = path.has_parent_path()
                                        ? platform::make_folders_beneath(into.get(), path.parent_path())
                                        : platform::Opened{platform::OwnedFd(::dup(into.get())), 0};
    const platform::OwnedFd dir(folder.fd ? ::openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                          : -1);
    if (!dir) {
      left.push_back({file.path, "its folder could not be made in your notes"});
      continue;
    }
    const std::string name = path.filename().string();
    const int err = platform::write_new_file_at(dir.get(), name.c_str(), read.bytes, {.mode = 0644});
    if (err == ENOSPC || err == EDQUOT)
      return fail(ErrorKind::io, fmt::format("your disk is full: {} could not be written", file.path));
    if (err == EEXIST) {
      const platform::FileRead there =
          platform::read_file_beneath(dir.get(), name, {.limit = kLayerFileLimit});
      if (there.fault != platform::FileFault::none || there.bytes != read.bytes)
        left.push_back({file.path, "your own file stands there"});
    } else if (err != 0) {
      left.push_back({file.path, "could not be written"});
    }
  }
  return left;
}

}  // namespace tavrin::services::round_take
