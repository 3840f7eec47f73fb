#include "utils/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "utils/io_error.h"
#include "utils/utf8.h"

namespace tavrin::utils::file_io {
namespace fs = std::filesystem;

namespace {
Error errno_error() { return utils::io_error(errno); }
}  // namespace

Result<> make_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(utils::io_error(ec));
  return {};
}

Result<> write_text(const fs::path& file, std::string_view text) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno_error());
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = errno_error();
      ::close(fd);
      return fail(std::move(e));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(errno_error());
  return {};
}

Result<int> open_regular_file(int dir_fd, const char* path) {
  const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(errno_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Error e = errno_error();
    ::close(fd);
    return fail(std::move(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(Error("not a regular file"));
  }
  // A regular file never blocks; reads go on in the ordinary mode.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Result<std::string> read_text(const fs::path& file, size_t max_bytes) {
  auto opened = open_regular_file(AT_FDCWD, file.c_str());
  if (!opened) return fail(std::move(opened.error()));
  const int fd = *opened;
  struct stat st {};
  if (::fstat(fd, &st) != 0) st.st_size = 0;
  std::string out;
  if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) <= max_bytes)
    out.reserve(static_cast<size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = errno_error();
      ::close(fd);
      return fail(std::move(e));
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      ::close(fd);
      return fail(Error("file is larger than " + std::to_string(max_bytes) + " bytes"));
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> read_utf8_text(const fs::path& file) {
  auto text = read_text(file);
  if (text && !utils::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool resolves(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace tavrin::utils::file_io
