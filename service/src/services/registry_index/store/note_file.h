// Reading one vault note for the index: the whole file and its modification time from one open.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace tavrin::services {

struct NoteFile {
  std::string text;
  std::int64_t mtime = 0;       // whole seconds since 1970; 0 before it
  std::int64_t mtime_nsec = 0;  // the nanoseconds within that second
  std::int64_t size = 0;
};

// Reads the note at `path`. Anything that is not a regular file (a named pipe, a socket or a
// device that happens to be called "*.md") is refused without reading: opening a pipe for
// reading would wait for a writer for ever.
Result<NoteFile> read_note_file(const char* path);

// Reads many notes, each folder opened once: a note is then opened by its name relative to its
// folder, which spares the kernel the walk from the root for every note of a folder of
// thousands. The folder is reached as read_note_file reaches a note (beneath the vault, through
// no link), a note in it through no link when the vault is guarded, and nothing but a regular
// file is read. A note that cannot be opened that way is read by read_note_file, so every result
// and error is the one read_note_file gives. One reader per thread.
class NoteFolderReader {
 public:
  NoteFolderReader() = default;
  ~NoteFolderReader();
  NoteFolderReader(const NoteFolderReader&) = delete;
  NoteFolderReader& operator=(const NoteFolderReader&) = delete;

  Result<NoteFile> read(const std::string& path);

 private:
  std::string folder_;  // the folder open as dir_, "" for none
  int dir_ = -1;
  int note_flags_ = 0;
};

}  // namespace tavrin::services
