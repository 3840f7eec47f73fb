// The app's private folder (<local data>/Quobel/private, beside the stamp key, which the agents'
// sandbox covers) and the files in it: the person's secrets and the records the programs keep as
// the person's. Every program reaches them only through here, so that each file is opened,
// checked and written one way: no link is followed, only the user's own plain files are read,
// each within its size, and a write is whole or not at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "platform/atomic_file.h"
#include "platform/owned_fd.h"

namespace tavrin::client {

// What a file of the private folder must be to be read.
struct PrivateFileRules {
  std::string_view what;          // names the file in errors ("the stamp key")
  std::size_t limit = 0;          // its largest size in bytes
  bool exact_size = false;        // exactly `limit` bytes, no fewer
  bool text = true;               // a NUL byte refuses it
  bool closed_to_others = false;  // refused when others may read or write it
};

// The private folder, open. Made 0700 when missing, closed to others when it is not; refused
// when it is a link or not the user's own.
class PrivateFolder {
 public:
  static Result<PrivateFolder> open();

  PrivateFolder(PrivateFolder&&) noexcept = default;
  PrivateFolder& operator=(PrivateFolder&&) noexcept = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Holds the folder's lock against every other program (and every other PrivateFolder) until
  // this object goes: for a read, a change and a write that none may interleave.
  Result<void> lock() const;

  // Holds the lock of the file `name` of the folder (made 0600 when missing, never through a
  // link) against every other holder of it, in this program or another, until the answer goes:
  // a lock of its own, apart from the folder's.
  Result<platform::OwnedFd> lock_file(std::string_view name) const;

  // The file `name`, read as read_file_at reads it.
  Result<std::optional<std::string>> read(std::string_view name, const PrivateFileRules& rules) const;

  // Writes `contents` as the file `name`, 0600: to a temporary sibling, flushed, then put in
  // place and the folder flushed, so a reader (and a crash) sees the old file or the new one,
  // whole. `Put::replace` renames it over any file of that name; `Put::only_new` links it in only
  // where there is none, and answers false when one was there first (it is kept).
  using Put = platform::Put;
  Result<bool> write(std::string_view name, std::string_view what, std::string_view contents,
                     Put how = Put::replace) const;

  // Adds `bytes` at the end of the file `name`, made 0600 when missing, and flushes it and the
  // folder: for records that grow by lines between their rewrites. Refused as read_file_at
  // refuses a file (a link, no plain file, another user's, past the rules' limit).
  Result<void> append(std::string_view name, const PrivateFileRules& rules, std::string_view bytes) const;

  // The open folder, for the callers that still work on it directly; it stays this object's.
  int fd() const { return fd_.get(); }

 private:
  explicit PrivateFolder(platform::OwnedFd fd) : fd_(std::move(fd)) {}
  platform::OwnedFd fd_;
};

// Writes `contents` as the file `name` of the open folder `folder_fd`, as PrivateFolder::write
// writes its own (0600, through a flushed temporary sibling, then the folder flushed): the writer
// of the private folder and of the other folders of the app's own that hold secrets.
Result<bool> write_file_at(int folder_fd, std::string_view name, std::string_view what,
                           std::string_view contents, PrivateFolder::Put how = PrivateFolder::Put::replace);

// The file `name` of the open folder `folder_fd`; none when there is no such file. Refused, with
// an error that names `rules.what` and never holds the contents, when it is a link, not a plain
// file (a FIFO never hangs the reader), another user's, open to others where the rules close it,
// larger than the limit (or shorter, for an exact size) or holding a NUL where it is text. The
// reader of every file of the private folder, and of the lists the programs kept elsewhere
// before it.
Result<std::optional<std::string>> read_file_at(int folder_fd, std::string_view name,
                                                const PrivateFileRules& rules);

// The contents of `<private folder>/<name>` (`what` names it in errors), exactly `size` bytes. A
// missing file is made (0600, put in place only where none is) holding what `make` gives for
// `size` random bytes; when another program made it first, theirs is read. A file that is a
// link, is not a plain file of the user's own, can be read by others or has the wrong size is
// refused, and none is made over it. Nothing of the contents is ever put in an error.
using PrivateFileMaker = std::string (*)(std::string_view random_bytes);
Result<std::string> private_secret(std::string_view name, std::string_view what, std::size_t size,
                                   PrivateFileMaker make);

}  // namespace tavrin::client
