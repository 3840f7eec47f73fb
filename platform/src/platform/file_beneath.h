// Files below an open folder, reached through no link and never leaving it: the one opener and
// the one bounded whole-file reader for files others can plant links, FIFOs or huge files among
// (a vault a remote wrote, a repository's folder, the private folder). Each layer turns the
// answers here into its own error words.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/owned_fd.h"

namespace tavrin::platform {

// A descriptor, or none and the errno of the failure.
struct Opened {
  OwnedFd fd;
  int err = 0;
};

// Opens `relative` below the open folder `root_fd` with `flags` (O_CLOEXEC added), following no
// link on the way and never leaving it: openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS,
// else one component at a time with O_NOFOLLOW. The errno is ELOOP for a link on the way (the
// last part too), EXDEV for a way that leaves the folder ("..", an absolute path), EINVAL for a
// path holding a NUL and ENOENT for an empty one.
Opened open_beneath(int root_fd, const std::filesystem::path& relative, int flags, mode_t mode = 0);

// The folder `relative` below `root_fd`, opened O_PATH, each missing folder on the way made
// (0777 less the umask), never through a link; errors as open_beneath's.
Opened make_folders_beneath(int root_fd, const std::filesystem::path& relative);

// What a file must be to be read or kept open. Only a plain file ever is, and it is opened
// without blocking, so a FIFO or a device never hangs the reader.
struct FileRules {
  std::size_t limit = 0;          // its largest size in bytes
  bool exact_size = false;        // exactly `limit` bytes, no fewer
  bool text = false;              // a NUL byte refuses it
  bool own = false;               // refused unless it is the user's own
  bool closed_to_others = false;  // refused when others may read or write it
};

// Why a file was not had. `cannot_open` and `cannot_read` carry the errno.
enum class FileFault : unsigned char {
  none,
  missing,      // nothing of that name (ENOENT)
  link,         // a link on the way, or a way out of the folder
  cannot_open,  // the open or its status failed
  not_plain,    // a folder, FIFO, device or socket
  not_own,
  open_to_others,
  too_large,  // past the limit, seen before or while it is read
  cannot_read,
  cut_short,  // fewer bytes than an exact size
  holds_nul,
};

// A file's bytes, or why there are none (the bytes of a refused file are wiped, never kept).
struct FileRead {
  FileFault fault = FileFault::none;
  int err = 0;
  std::string bytes;
};

// Why a failed open_beneath (its errno `err`) had no file: `missing`, `link` or `cannot_open`.
FileRead open_refusal(int err);

// Whether the opened file `fd` keeps `rules` (its size against the limit, not the exact size);
// `size`, when given, gets its size. The bytes stay empty.
FileRead check_opened_file(int fd, const FileRules& rules, std::size_t* size = nullptr);

// The opened file `fd` checked and read whole from where it stands, within `rules`: a file that
// grows past the limit while it is read is refused too.
FileRead read_opened_file(int fd, const FileRules& rules);

// The file `relative` below `root_fd`, opened as open_beneath opens it (for reading, without
// blocking) and read as read_opened_file reads it; `missing` when there is none.
FileRead read_file_beneath(int root_fd, const std::filesystem::path& relative, const FileRules& rules);

// Reads `fd` to its end, adding to `out` at most `limit` bytes; `expected` (its size, when known)
// sizes the first read. 0, or the errno of a failed read; `over` tells that more was there.
int read_up_to(int fd, std::size_t limit, std::string& out, bool& over, std::size_t expected = 0);

// What an entry of a folder is, as it is (a link is a link, whatever it leads to).
enum class EntryType : unsigned char { folder, file, link, other };
struct FolderEntry {
  std::string name;
  EntryType type = EntryType::other;
  struct stat status {};  // the entry's own, read as it was listed (a link's, not its target's)
};

// The entries of the open folder `folder_fd` ("." and ".." left out), in name order; none when
// it cannot be listed. An entry gone before its status was read is left out. The descriptor
// stays the caller's.
std::vector<FolderEntry> list_folder(int folder_fd);

// The entries of the folder `relative` below `root_fd`, reached as open_beneath reaches it; none
// when it is missing, no folder or lies through a link.
std::vector<FolderEntry> list_folder_beneath(int root_fd, const std::filesystem::path& relative);

// Removes the entry `name` of the open folder `folder_fd`, whatever it is: a folder with all it
// holds, its contents first, following no link (a link goes as itself). A folder its owner may
// not list or enter (the overlay's "work/work" is mode 0) is opened to them first, as the
// folder it was found to be (a link a writer swaps in meanwhile goes as itself, its target's
// mode as it was); a tree deeper than any the service makes is left, rather than holding a
// descriptor per level without end.
// True when nothing of it is left (nothing there to begin with included).
bool remove_tree_at(int folder_fd, const std::string& name);

namespace detail {
// Makes open_beneath take the component-wise way, as on a kernel without openat2.
void force_componentwise_beneath(bool on);
}  // namespace detail

}  // namespace tavrin::platform
