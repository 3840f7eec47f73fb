// Reading one vault note for the index: the whole file and its modification time from one open.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace tavrin::services {

struct NoteFile {
  std::string text;
  std::int64_t mtime = 0;  // whole seconds since 1970; 0 before it
  std::int64_t mtime_nsec = 0;  // the nanoseconds within that second
  std::int64_t size = 0;
};

// Reads the note at `path`. Anything that is not a regular file (a named pipe, a socket or a
// device that happens to be called "*.md") is refused without reading: opening a pipe for
// reading would wait for a writer for ever.
Result<NoteFile> read_note_file(const char* path);

}  // namespace tavrin::services
