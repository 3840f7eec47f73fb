// Small file-system steps: folder creation, plain whole-file writes and reads, each failing
// with the system's message ("Permission denied (os error 13)"). Reads and writes of a path in
// a guarded folder never pass through a link (utils/files/beneath.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "utils/files/beneath.h"

struct stat;

namespace tavrin::utils::file_io {

// Creates `dir` with every missing parent; an existing folder is success.
Result<> make_dirs(const std::filesystem::path& dir);

// Creates or truncates `file` and writes all of `text`. Not atomic: seed notes and agent files
// are written in place.
Result<> write_text(const std::filesystem::path& file, std::string_view text);

// Files larger than this are refused by default: no vault or source file the service reads
// whole comes near it, and /dev/zero or a runaway file must not fill memory.
inline constexpr size_t kDefaultReadLimit = size_t{1} << 30;

// `file` opened for reading without blocking (a FIFO or device never hangs the open), refused
// unless the descriptor is a regular file, then set back to ordinary reads; `st` is its status.
Result<OwnedFd> open_regular_file(const std::filesystem::path& file, struct stat& st);

// The whole file as bytes; an error when it cannot be opened or read, when it is not a regular
// file (checked on the opened descriptor, which is opened without blocking, so a FIFO or device
// never hangs the reader), or when it holds more than `max_bytes`.
Result<std::string> read_text(const std::filesystem::path& file, size_t max_bytes = kDefaultReadLimit);

// read_text of `relative` below the folder `root`, reached without passing through any link and
// without leaving `root` (open_beneath), whether or not `root` is a guarded folder: for files
// of a vault read by a program that guards none.
Result<std::string> read_text_beneath(const std::filesystem::path& root,
                                      const std::filesystem::path& relative,
                                      size_t max_bytes = kDefaultReadLimit);

// open_regular_file of `relative` below the folder `root`, reached as read_text_beneath reaches
// it: through no link, never leaving `root`.
Result<OwnedFd> open_regular_file_beneath(const std::filesystem::path& root,
                                          const std::filesystem::path& relative, struct stat& st);

// The whole of a file opened by open_regular_file (`st` its status), at most `max_bytes`: for a
// caller that checks what it opened before it reads.
Result<std::string> read_opened_file(const OwnedFd& fd, const struct stat& st,
                                     size_t max_bytes = kDefaultReadLimit);

// Opens `path` (relative to the folder `dir_fd`, or AT_FDCWD) for reading as read_text does:
// without blocking, and kept only when the descriptor is a regular file ("not a regular file"
// otherwise). The descriptor is in blocking mode again and belongs to the caller.
Result<int> open_regular_file(int dir_fd, const char* path);

// At most the first `bytes` bytes of the file, opened and checked as read_text does.
Result<std::string> read_head(const std::filesystem::path& file, size_t bytes);

// The whole file as text; an error also when it is not valid UTF-8.
Result<std::string> read_utf8_text(const std::filesystem::path& file);

// Whether something (a file, folder or link, even a dangling one) stands at `p`.
bool entry_exists(const std::filesystem::path& p);

// Whether `p` resolves to an existing entry (links followed).
bool resolves(const std::filesystem::path& p);

// Replaces every occurrence of `from` in `text`, left to right, by `to`.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace tavrin::utils::file_io
