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
