// Files that others read while we rewrite them (notes, small data files) are written through
// here: a reader sees the old contents or the new ones, never a half-written file.
//
// The new contents go to a uniquely named temporary sibling ("<name>.<random>.tmp", created
// exclusively, so neither another write nor a user's own file is ever clobbered), are flushed
// to disk, and the sibling is renamed over the target. A rename that fails is retried up to 5
// times with pauses of 60, 120, 180 and 240 ms; after the last failure the sibling is removed
// and the target keeps its old contents.
//
// Errors carry a context over the system's message: "Failed to create parent directory",
// "Failed to write to temporary file", or "could not replace <path> after 5 attempts — ...".
// Nothing is logged here.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::utils {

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

namespace detail {
inline constexpr int kRenameAttempts = 5;
// Replaces the rename step, so tests can make it fail.
using RenameFn = std::function<Result<void>(const std::filesystem::path& from,
                                            const std::filesystem::path& to)>;
Result<void> atomic_write_file_blocking_with(const std::filesystem::path& path,
                                             std::string_view contents, unsigned mode,
                                             const RenameFn& rename, bool exact_mode = false);
boost::asio::awaitable<Result<void>> atomic_write_file_with(std::filesystem::path path,
                                                            std::string contents, RenameFn rename);
Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to);
}  // namespace detail

}  // namespace tavrin::utils
