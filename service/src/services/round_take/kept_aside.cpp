/*
 * Compares local files with what a target tree would put at their paths, and clears the way for a
 * checkout that follows. set_aside_ignored_files diffs two trees, narrows the incoming paths to
 * those where an untracked, ignored file lies, and renames the differing ones into the conflicts
 * folder. take_identical_files instead splits a caller's list and touches nothing on disk. Both
 * rest on same_as_target, so one test of kind, executable bit and bytes decides what counts as
 * identical. Moving has to come before the checkout, while the local bytes are still there.
 */
#include "services/round_take/kept_aside.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/log.h"
#include "services/vault/merge_plan.h"
#include "services/vault/vault_repo.h"

namespace tavrin::services::round_take {

using vault::BlobPtr;
using vault::DiffPtr;
using vault::git_fail;
using vault::IndexPtr;
using vault::kSyncConflictsFolder;
using vault::TreeEntryPtr;
using vault::VaultRepo;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::round_take::kept_aside";

// None means the file could not be opened, which keeps it apart from an empty file's empty string.
std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The blob `target` holds at `path`, with its mode; none when it holds no blob there.
std::optional<std::pair<std::string, git_filemode_t>> target_blob(git_repository* repo, git_tree* target,
                                                                  const std::string& path) {
  git_tree_entry* raw = nullptr;
  if (git_tree_entry_bypath(&raw, target, path.c_str()) != 0) return std::nullopt;
  TreeEntryPtr entry(raw);
  if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) return std::nullopt;
  git_blob* raw_blob = nullptr;
  if (git_blob_lookup(&raw_blob, repo, git_tree_entry_id(entry.get())) != 0) return std::nullopt;
  BlobPtr blob(raw_blob);
  // The raw content belongs to the blob, so it is copied out before BlobPtr lets go; the explicit
  // size keeps zero bytes inside it.
  const char* data = static_cast<const char*>(git_blob_rawcontent(blob.get()));
  return std::pair{std::string(data, static_cast<std::size_t>(git_blob_rawsize(blob.get()))),
                   git_tree_entry_filemode(entry.get())};
}

// True when the work-tree file at `path` is what checking `target` out would write there.
bool same_as_target(const VaultRepo& vault, git_tree* target, const std::string& path) {
  auto blob = target_blob(vault.repo(), target, path);
  // An incoming link counts as different even where the same link lies here, so an ignored link is
  // set aside.
  if (!blob || blob->second == GIT_FILEMODE_LINK) return false;
  std::error_code ec;
  auto st = fs::symlink_status(vault.root / path, ec);
  if (ec || !fs::is_regular_file(st)) return false;
  const bool exec = (st.permissions() & fs::perms::owner_exec) != fs::perms::none;
  if (exec != (blob->second == GIT_FILEMODE_BLOB_EXECUTABLE)) return false;
  // An unreadable file gives none, which equals no string: it counts as different and is kept, not
  // given up.
  return read_bytes(vault.root / path) == blob->first;
}

}  // namespace

std::string free_conflict_copy_path(const VaultRepo& vault, const std::string& path) {
  const fs::path rel = fs::path(std::string(kSyncConflictsFolder)) / path;
  std::error_code ec;
  // The status of the link itself is asked, so a dangling link also takes the name.
  if (!fs::exists(fs::symlink_status(vault.root / rel, ec))) return rel.generic_string();
  const fs::path dir = rel.parent_path();
  // Only the last extension is split off: "a.tar.gz" becomes "a.tar (2).gz", and ".env", which has
  // none, ".env (2)".
  const std::string stem = rel.stem().string(), ext = rel.extension().string();
  for (int n = 2;; ++n) {
    fs::path candidate = dir / fmt::format("{} ({}){}", stem, n, ext);
    if (!fs::exists(fs::symlink_status(vault.root / candidate, ec))) return candidate.generic_string();
  }
}

Result<std::vector<std::string>> set_aside_ignored_files(const VaultRepo& vault, git_tree* from,
                                                         git_tree* target) {
  git_repository* repo = vault.repo();
  git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
  git_diff* raw_diff = nullptr;
  // No similarity search follows, so a renamed file shows as a deletion and an addition, and its
  // new path is still looked at.
  if (git_diff_tree_to_tree(&raw_diff, repo, from, target, &opts) != 0) return git_fail();
  DiffPtr diff(raw_diff);
  git_index* raw_index = nullptr;
  if (git_repository_index(&raw_index, repo) != 0) return git_fail();
  IndexPtr index(raw_index);
  // Forced, so the tracked test below goes by the index on disk and not by a copy held in memory.
  if (git_index_read(index.get(), 1) != 0) return git_fail();

  std::vector<std::string> moved;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    if (d->status == GIT_DELTA_DELETED || !d->new_file.path) continue;
    const std::string path = d->new_file.path;
    if (git_index_get_bypath(index.get(), path.c_str(), 0)) continue;  // tracked: git takes care of it
    std::error_code ec;
    const fs::path full = vault.root / path;
    auto st = fs::symlink_status(full, ec);
    if (ec || !(fs::is_regular_file(st) || fs::is_symlink(st))) continue;
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, repo, path.c_str()) != 0 || !ignored) continue;
    if (same_as_target(vault, target, path)) continue;
    const std::string copy = free_conflict_copy_path(vault, path);
    fs::create_directories((vault.root / copy).parent_path(), ec);
    // A rename moves a link itself, not what it points to. On an error the loop ends, and files
    // moved in earlier turns stay under their new names.
    if (!ec) fs::rename(full, vault.root / copy, ec);
    if (ec)
      return fail(fmt::format("could not keep the ignored file {} as {}: {}", path, copy, ec.message()));
    TV_WARN(kLog,
            "vault-sync: {} is ignored here but tracked on the other computer — this PC's copy kept as {}",
            path, copy);
    moved.push_back(path);
  }
  return moved;
}

std::vector<std::string> take_identical_files(const VaultRepo& vault, git_tree* target,
                                              std::vector<std::string>& in_the_way) {
  std::vector<std::string> identical;
  // The predicate also collects what it removes; it captures by reference, so copies the algorithm
  // makes of it fill the same list.
  std::erase_if(in_the_way, [&](const std::string& path) {
    if (!same_as_target(vault, target, path)) return false;
    identical.push_back(path);
    return true;
  });
  return identical;
}

}  // namespace tavrin::services::round_take
