// The one way a whole file is written: made new beside what it replaces, flushed, then put in
// place, so a reader (and a crash) finds the old file or the new one, never half of one. Every
// layer's writers (the service's notes, the private folder, the records) stand on these two
// calls and add only their own rules (guarded folders, retries, names).
#pragma once

#include <string>
#include <string_view>

namespace tavrin::platform {

// Every writer's temporary files end so: the vault sync never commits them (whatever the
// vault's .gitignore says) and the start-up sweeps away any a crash left behind.
inline constexpr std::string_view kTemporarySuffix = ".app-tmp";
// A fresh temporary name beside `target` (a file name, no folder): "<target>.<random>.app-tmp",
// the target's part cut so the whole stays within a file system's name.
std::string temporary_name_for(std::string_view target);
bool is_temporary_name(std::string_view name);

// How a new file is made.
struct NewFile {
  unsigned mode = 0666;     // its permission bits, before the umask unless `exact_mode`
  bool exact_mode = false;  // exactly `mode` whatever the umask
  bool sync = true;         // flushed to disk before it is closed
};

// Opens `name` of the open folder `folder_fd` for writing as a new file, never an existing file
// and never through a link, with `how`'s permission bits (its `sync` is the caller's to do): the
// descriptor, or -1 with errno telling why (EEXIST when the name is taken).
int open_new_file_at(int folder_fd, const char* name, const NewFile& how);

// Makes `name` in the open folder `folder_fd` (AT_FDCWD for the working folder) as a new file
// holding `contents`: never an existing file and never through a link. 0 when it is written,
// else the errno of the failure (EEXIST when the name is taken), and then no file is left.
int write_new_file_at(int folder_fd, const char* name, std::string_view contents, const NewFile& how);

// What happens to a file already standing under the name.
enum class Put { replace, only_new };

// Puts `contents` in place as `name` of the open folder `folder_fd`, whole or not at all: it is
// written to a new sibling of its own naming (temporary_name_for, as write_new_file_at writes),
// renamed over `name` (`Put::replace`) or linked in only where there is no `name`
// (`Put::only_new`, which keeps the file found first and sets `*placed` false), and the folder
// is flushed. 0 or the errno of the failure; the sibling never stays.
int write_file_atomically_at(int folder_fd, const char* name, std::string_view contents, const NewFile& how,
                             Put put = Put::replace, bool* placed = nullptr);

}  // namespace tavrin::platform

namespace tavrin::platform {

// Which file a name stands for, by device and inode: a record written before a crash tells by
// it whether a lock file found at the next start is the one it made. The time it was made (which
// writing, a link or a rename leave alone) tells it from a later file given the same inode once
// the first was removed; where the file system keeps no such time (`born_ns` 0), its size and
// the time it was written do.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  unsigned long long size = 0;
  long long written_ns = 0;
  long long born_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Whether `found` is the file `ours` names, as told above.
bool same_file(const FileIdentity& found, const FileIdentity& ours);

// The identity of the file `name` of the open folder `folder_fd` itself (a link is not
// followed): 0 or the errno of the failure.
int file_identity_at(int folder_fd, const char* name, FileIdentity* identity);

// git's own way of changing a file another program may change too (its index, a reference),
// in steps a caller can record between: `write` makes the whole new contents as the new sibling
// `temporary`, flushed, and tells its identity; `place` links it in as "<name>.lock" only where
// no lock stands (EEXIST: another program holds the file) and drops the temporary; `put` renames
// the lock over `name` and flushes the folder; `drop` removes the lock. `put` and `drop` touch
// "<name>.lock" only while it is the file `ours` names (ESTALE otherwise), so a lock another
// program placed since is never taken or removed. Each answers 0 or the errno of the failure.
// git's own order, lock first and contents after (what they are built from is read under the
// lock): `claim` makes the empty new sibling `temporary`, open for writing in `*fd` (the
// caller's to close), and tells its identity, which names the lock `place` makes of it also once
// `fill` has written `contents` whole through `fd` and flushed them, where the file system
// keeps the time a file was made.
struct GitLockFile {
  int folder_fd;
  const char* name;

  int write(const char* temporary, std::string_view contents, FileIdentity* identity) const;
  int claim(const char* temporary, FileIdentity* identity, int* fd) const;
  static int fill(int fd, std::string_view contents);
  int place(const char* temporary) const;
  int put(const FileIdentity& ours) const;
  int drop(const FileIdentity& ours) const;
  // Whether "<name>.lock" is there and is the file `ours` names.
  bool holds(const FileIdentity& ours) const;
};

}  // namespace tavrin::platform
