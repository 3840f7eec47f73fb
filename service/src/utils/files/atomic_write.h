// Files that others read while we rewrite them (notes, small data files) are written through
// here: a reader sees the old contents or the new ones, never a half-written file.
//
// The new contents go to a uniquely named temporary sibling ("<name>.<random>.app-tmp", created
// exclusively, so neither another write nor a user's own file is ever clobbered), are flushed
// to disk, and the sibling is renamed over the target. A rename that fails is retried up to 5
// times with pauses of 60, 120, 180 and 240 ms; after the last failure the sibling is removed
// and the target keeps its old contents.
//
// Errors carry a context over the system's message: "Failed to create parent directory",
// "Failed to write to temporary file", or "could not replace <path> after 5 attempts; the
// original is unchanged".
// Nothing is logged here. In a guarded folder (utils/files/beneath.h) no step passes through a link.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/atomic_file.h"

namespace tavrin::utils {

// The platform writer's temporaries (platform/atomic_file.h), which every writer here makes.
using platform::is_temporary_name;
using platform::kTemporarySuffix;
using platform::temporary_name_for;
// Whether the file name is one of this program's temporaries: this pattern, or one of earlier
// versions ("<note>.md.tmp", "<note>.md.<hex>.tmp", "<name>.tmp-write", "<name>.XXXXXX.requeue-tmp",
// "<name>.review-tmp-<pid>-<n>", "<stem>.<ext>.<pid>-<n>.tmp").
bool is_left_over_temporary(std::string_view name);
// Removes the temporary files that writers killed mid-write left below `root` (those of
// is_left_over_temporary); ".git" is not entered and no link is followed. Answers how many went.
std::size_t sweep_temporary_files(const std::filesystem::path& root);

// Asynchronous forms: each file step runs on the blocking pool, the pauses are timers.
boost::asio::awaitable<Result<void>> atomic_write_file(std::filesystem::path path, std::string contents);
// Result true ("unchanged") when the file already held exactly these bytes as valid UTF-8 and
// nothing was written; false when it was written.
boost::asio::awaitable<Result<bool>> write_if_changed(std::filesystem::path path, std::string contents);

// Blocking forms for synchronous code. `mode` is the new file's permission bits before the
// umask (0600 for files holding secrets).
Result<void> atomic_write_file_blocking(const std::filesystem::path& path, std::string_view contents,
                                        unsigned mode = 0666);
Result<bool> write_if_changed_blocking(const std::filesystem::path& path, std::string_view contents);
// For rewriting a file that exists: the new file gets the old one's permission bits exactly (the
// umask does not apply); a missing file is written as new. A link's target is rewritten, the
// link stays.
Result<void> atomic_rewrite_file_blocking(const std::filesystem::path& path, std::string_view contents);
// For files whose permission bits are decided here (an executable hook, a private file): the
// new file gets exactly `mode` whatever the umask, and a link standing in its place is replaced
// by the file, not written through.
Result<void> atomic_replace_file_blocking(const std::filesystem::path& path, std::string_view contents,
                                          unsigned mode);

// Rewrites of many small files made durable together, for batches: stage() writes each file's
// new contents to its temporary sibling without flushing it (as atomic_rewrite_file_blocking
// would write it, permission bits and links alike); commit() flushes each file system they lie
// on once (syncfs) and then renames every sibling over its file. Readers see each file's old
// contents until its rename, and after a crash either the old file or the new one, whole.
// stage() may be called from several threads. Siblings never committed go with the object.
class StagedWrites {
 public:
  StagedWrites();
  ~StagedWrites();
  StagedWrites(const StagedWrites&) = delete;
  StagedWrites& operator=(const StagedWrites&) = delete;

  // Fails as atomic_rewrite_file_blocking fails before its rename; nothing is then staged.
  Result<void> stage(const std::filesystem::path& path, std::string_view contents);
  // The files that could not be put in place, each with its error; their old contents stay.
  std::vector<std::pair<std::filesystem::path, Error>> commit();

 private:
  struct Staged;
  std::mutex mutex_;
  std::vector<Staged> staged_;
};

namespace detail {
inline constexpr int kRenameAttempts = 5;
// Replaces the rename step, so tests can make it fail: names within the open folder `dir_fd`.
using RenameFn = std::function<Result<void>(int dir_fd, const std::string& from, const std::string& to)>;
Result<void> atomic_write_file_blocking_with(const std::filesystem::path& path, std::string_view contents,
                                             unsigned mode, const RenameFn& rename, bool exact_mode = false);
boost::asio::awaitable<Result<void>> atomic_write_file_with(std::filesystem::path path, std::string contents,
                                                            RenameFn rename);
Result<void> rename_file(int dir_fd, const std::string& from, const std::string& to);
// Tests only: called with the target before the rename of every blocking write, its temporary
// file written (a hook that kills the process leaves what a crash there would). Empty: nothing.
void set_before_rename(std::function<void(const std::filesystem::path&)> hook);
}  // namespace detail

}  // namespace tavrin::utils
