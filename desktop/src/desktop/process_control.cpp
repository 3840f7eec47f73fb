#include "desktop/process_control.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "desktop/first_run_files.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

constexpr std::string_view kDeleted = " (deleted)";

std::optional<std::int64_t> boot_time() {
  std::ifstream in("/proc/stat");
  std::string word;
  while (in >> word)
    if (word == "btime") {
      std::int64_t t = 0;
      if (in >> t) return t;
    }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<fs::path, bool>> process_image(std::uint32_t pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
  if (ec) return std::nullopt;
  std::string text = exe.string();
  bool deleted = text.ends_with(kDeleted);
  if (deleted) text.resize(text.size() - kDeleted.size());
  return std::make_pair(fs::path(text), deleted);
}

std::optional<std::int64_t> process_started_at(std::uint32_t pid) {
  std::string stat = read_whole_file(fmt::format("/proc/{}/stat", pid)).value_or("");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // The fields after the name start at the third (state); the start time is the 22nd.
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return std::nullopt;
  std::uint64_t ticks = 0;
  if (std::from_chars(field.data(), field.data() + field.size(), ticks).ec != std::errc())
    return std::nullopt;
  auto boot = boot_time();
  long hz = ::sysconf(_SC_CLK_TCK);
  if (!boot || hz <= 0) return std::nullopt;
  return *boot + static_cast<std::int64_t>(ticks / static_cast<std::uint64_t>(hz));
}

std::optional<uid_t> process_uid(std::uint32_t pid) {
  struct stat st {};
  if (::stat(fmt::format("/proc/{}", pid).c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

ProcessHandle::ProcessHandle(std::uint32_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool ProcessHandle::wait_exit_ms(int ms) const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  return r != 0;
}

bool ProcessHandle::signal(int sig) const {
  if (fd_ < 0) {
    errno = ESRCH;
    return false;
  }
  return ::syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0;
}

}  // namespace tavrin::desktop
