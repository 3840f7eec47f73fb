#include "daemon/discovery/port_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/log.h"
#include "platform/owned_fd.h"
#include "utils/files/io_error.h"
#include "utils/files/paths.h"

namespace tavrin::daemon {

namespace {
constexpr std::string_view kLog = "tavrin::daemon::port_file";
}

Result<> write_port_file(const std::filesystem::path& path, std::uint16_t port) {
  const std::string digits = std::to_string(port);
  // Opened without blocking and kept only as a regular file: a FIFO in its place must not hang
  // the start (nor be written to).
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  const auto not_regular = [&] { return fail(fmt::format("{} is not a regular file", path.string())); };
  if (fd < 0) return errno == ENXIO ? not_regular() : fail(utils::io_error(errno));  // a FIFO without reader
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_regular();
  }
  if (::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return fail(utils::io_error(err));
  }
  if (const int err = platform::write_all(fd, digits); err != 0) {
    ::close(fd);
    return fail(utils::io_error(err));
  }
  if (::close(fd) != 0) return fail(utils::io_error(errno));
  return {};
}

Result<> write_daemon_port_file(std::uint16_t port) {
  return write_port_file(daemon_port_file_path(), port);
}

void remove_port_file(const std::filesystem::path& path, std::uint16_t own_port) {
  if (auto file_port = read_port_file(path); file_port && *file_port != own_port) {
    TV_INFO(kLog, "Not removing daemon.port: it names port {} and we are {} — a newer daemon owns this vault",
            *file_port, own_port);
    return;
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void remove_daemon_port_file(std::uint16_t own_port) {
  remove_port_file(daemon_port_file_path(), own_port);
}

}  // namespace tavrin::daemon
