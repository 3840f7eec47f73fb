/*
 * Makes folders and reads and writes whole files, turning system failures into errors. The readers
 * share one course: the file is opened without blocking, require_regular checks the descriptor and
 * restores blocking mode, and only then is content read. Paths are opened by open_guarded, or by
 * open_beneath where the caller names the root.
 */
#include "utils/files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/file_beneath.h"
#include "text/utf8.h"
#include "utils/files/beneath.h"
#include "utils/files/io_error.h"
#include "utils/nul_text.h"

namespace tavrin::utils::file_io {
namespace fs = std::filesystem;

namespace {
Error errno_error() {
  return utils::io_error(errno);
}
}  // namespace

Result<> make_dirs(const fs::path& dir) {
  if (auto whole = refuse_nul(dir.native()); !whole) return fail(std::move(whole.error()));
  // Below a guarded folder the missing folders are made without passing through a link, so a
  // link a sync peer committed never carries a new folder outside the vault.
  if (auto split = guarded_split(dir); split && !split->relative.empty()) {
    auto made = open_folder_guarded(dir, true);
    if (!made) return fail(std::move(made.error()));
    return {};
  }
  // Reached for paths outside the guarded folders and for a guarded folder itself, whose relative
  // part is empty; that folder may be a link, which this call follows. The error_code form reports
  // a failure instead of throwing.
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(utils::io_error(ec));
  return {};
}

Result<> write_text(const fs::path& file, std::string_view text) {
  auto opened = open_guarded(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!opened) return fail(std::move(opened.error()));
  // Ownership moves to the plain descriptor so that the result of close can be checked; some file
  // systems report a failed write only there.
  int fd = opened->release();
  // The error is held in `err`, so the close cannot overwrite it. O_TRUNC has already emptied the
  // file, so a failure here can leave it with only part of the text.
  if (const int err = platform::write_all(fd, text); err != 0) {
    ::close(fd);
    return fail(utils::io_error(err));
  }
  if (::close(fd) != 0) return fail(errno_error());
  return {};
}

namespace {

// Keeps an opened descriptor only when it is a regular file, back in the ordinary blocking mode:
// it was opened without blocking so that a FIFO or device never hangs the opener.
Result<> require_regular(int fd, struct stat& st) {
  // The check is on the descriptor, not the path, so it speaks for the file that will be read even
  // if the name changes meanwhile. A refused descriptor stays open; closing it is left to the
  // caller.
  if (::fstat(fd, &st) != 0) return fail(errno_error());
  if (!S_ISREG(st.st_mode)) return fail(Error(ErrorKind::not_regular, "not a regular file"));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {};
}

}  // namespace

Result<int> open_regular_file(int dir_fd, const char* path) {
  // O_NOCTTY keeps a terminal named by the path from becoming the process's controlling terminal.
  const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(errno_error());
  struct stat st {};
  if (auto r = require_regular(fd, st); !r) {
    ::close(fd);
    return fail(std::move(r.error()));
  }
  return fd;
}

Result<OwnedFd> open_regular_file(const fs::path& file, struct stat& st) {
  auto opened = open_guarded(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) return fail(std::move(opened.error()));
  if (auto r = require_regular(opened->get(), st); !r) return fail(std::move(r.error()));
  return opened;
}

namespace {

Error too_large(size_t max_bytes) {
  return Error("file is larger than " + std::to_string(max_bytes) + " bytes");
}

// The whole of an opened regular file, at most `max_bytes`.
Result<std::string> read_opened(const OwnedFd& fd, size_t max_bytes) {
  platform::FileRead read = platform::read_opened_file(fd.get(), {.limit = max_bytes});
  switch (read.fault) {
    case platform::FileFault::none:
      return std::move(read.bytes);
    case platform::FileFault::not_plain:
      return fail(Error(ErrorKind::not_regular, "not a regular file"));
    case platform::FileFault::too_large:
      return fail(too_large(max_bytes));
    default:
      return fail(utils::io_error(read.err));
  }
}

}  // namespace

Result<std::string> read_opened_file(const OwnedFd& fd, const struct stat&, size_t max_bytes) {
  return read_opened(fd, max_bytes);
}

Result<std::string> read_text(const fs::path& file, size_t max_bytes) {
  struct stat st {};
  auto fd = open_regular_file(file, st);
  if (!fd) return fail(std::move(fd.error()));
  return read_opened(*fd, max_bytes);
}

Result<OwnedFd> open_regular_file_beneath(const fs::path& root, const fs::path& relative, struct stat& st) {
  auto fd = open_beneath(root, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(std::move(fd.error()));
  if (auto r = require_regular(fd->get(), st); !r) return fail(std::move(r.error()));
  return fd;
}

Result<std::string> read_text_beneath(const fs::path& root, const fs::path& relative, size_t max_bytes) {
  struct stat st {};
  auto fd = open_regular_file_beneath(root, relative, st);
  if (!fd) return fail(std::move(fd.error()));
  return read_opened(*fd, max_bytes);
}

Result<std::string> read_head(const fs::path& file, size_t bytes) {
  struct stat st {};
  auto fd = open_regular_file(file, st);
  if (!fd) return fail(std::move(fd.error()));
  std::string out;
  // Unlike in read_text, a file longer than the limit is no failure here, so `over` is not looked
  // at.
  bool over = false;
  if (const int err = platform::read_up_to(fd->get(), bytes, out, over); err != 0)
    return fail(utils::io_error(err));
  return out;
}

Result<std::string> read_utf8_text(const fs::path& file) {
  auto text = read_text(file);
  if (text && !text::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty `from` matches at every position, so the loop would never end.
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Stepping past the inserted text keeps it from being searched again: "a" to "aa" in "aba"
    // gives "aabaa", where staying at `pos` would repeat without end.
    pos += to.size();
  }
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts here but not in resolves.
  // In both, a lookup that fails, for example for want of permission, reads as absent.
  return fs::exists(fs::symlink_status(p, ec));
}

bool resolves(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace tavrin::utils::file_io
