// Files of the vault are reached without leaving it: a link inside the vault (one a remote
// committed, say) must never carry a read or a write to a file outside. Paths below a guarded
// folder are opened beneath it, following no link at all (platform/file_beneath.h: openat2 with
// RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS, else one component at a time with O_NOFOLLOW);
// a path that would leave it is refused with `kLeavesFolder` in the error. Paths outside every
// guarded folder open as usual.
//
// The service guards its vault (and notes and registry folders) once it knows them; the file
// reads and writes of utils (`file_io`, `atomic_write`) apply the rule by themselves. A path
// that holds a NUL is refused by every opener here (utils/nul_text.h), guarded or not.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/owned_fd.h"

namespace tavrin::utils {

using platform::OwnedFd;

inline constexpr std::string_view kLeavesFolder = "passes through a link or leaves the vault";

// The refusal of `shown`, a path that would leave its guarded folder.
Error leaves_error(const std::filesystem::path& shown);
// Whether `e` is the refusal of a path that would leave its guarded folder (or holds a NUL): the
// openers here give no other error of the kind invalid_input.
bool leaves_folder(const Error& e);

// Replaces the guarded folders (an empty list guards nothing). Thread-safe.
void set_guarded_folders(std::vector<std::filesystem::path> folders);
std::vector<std::filesystem::path> guarded_folders();

// Replaces the guarded files: single files that others can write although their folder is not
// guarded (an engine's file in the home folder). Each is opened beneath its folder, never
// through a link standing in its place. Thread-safe.
void set_guarded_files(std::vector<std::filesystem::path> files);

// The guarded folder `path` lies in (the innermost when several hold it) and the rest of the
// path below it; for a guarded file, its folder and its name; nothing when neither holds it.
struct GuardedPath {
  std::filesystem::path folder;
  std::filesystem::path relative;
};
std::optional<GuardedPath> guarded_split(const std::filesystem::path& path);

// Opens `relative` below the folder `root` (itself opened as usual), following no link and
// never leaving it. `relative` must not be empty.
Result<OwnedFd> open_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                             int flags, mode_t mode = 0);

// open(2) for `path`, beneath its guarded folder when it has one. On failure errno tells why
// (ELOOP for a path that would leave the folder), as after open(2).
Result<OwnedFd> open_guarded(const std::filesystem::path& path, int flags, mode_t mode = 0);

// The folder `dir` opened (O_PATH), beneath its guarded folder when it has one; with `create`,
// missing folders are made on the way, never through a link.
Result<OwnedFd> open_folder_guarded(const std::filesystem::path& dir, bool create);

namespace detail {
// Makes open_beneath take the component-wise way, as on a kernel without openat2.
void force_componentwise_beneath(bool on);
}  // namespace detail

}  // namespace tavrin::utils
