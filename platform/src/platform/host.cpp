/*
 * Reads facts about the user and the machine from the environment, the password database, /proc
 * and system calls. Nothing is cached, so a changed variable shows at the next call. The folder
 * functions prefer their own variable and otherwise build on the home folder. The system's long
 * name comes from a bounded file read passed to a parser that opens no file itself, with uname as
 * the fallback.
 */
#include "platform/host.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "text/trim.h"

namespace tavrin::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // relative XDG values are to be ignored
  return p;
}

// The start of a small regular file, or none. Opened without blocking, so a FIFO put in its
// place never hangs the reader.
std::optional<std::string> read_small_regular_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  // Checked on the open descriptor, so the file tested is the very one read even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text(64 * 1024, '\0');
    std::size_t got = 0;
    // One read may return less than asked, so this goes on until the end of the file, an error or
    // 64 KiB; an error midway keeps the bytes already read.
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    out = std::move(text);
  }
  ::close(fd);
  return out;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::filesystem::path(h);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit. The entry's strings lie in this buffer, so pw_dir has
  // to be copied into the path before the buffer goes.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* out = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out != nullptr &&
      out->pw_dir != nullptr && *out->pw_dir != '\0') {
    return std::filesystem::path(out->pw_dir);
  }
  return std::nullopt;
}

std::filesystem::path config_home() {
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return *p;
  return home_dir().value_or(std::filesystem::path()) / ".config";
}

std::filesystem::path data_home() {
  if (auto p = absolute_env("XDG_DATA_HOME")) return *p;
  return home_dir().value_or(std::filesystem::path()) / ".local" / "share";
}

std::optional<std::string> host_name() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

std::filesystem::path current_executable_path(std::error_code& ec) {
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::uint32_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // This fails where the kernel's mask is wider than cpu_set_t; hardware_concurrency then answers,
  // and its 0 for unknown becomes 1.
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::filesystem::path temp_dir() {
  if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') return std::filesystem::path(t);
  return "/tmp";
}

std::uint64_t total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes; widening it first keeps the product from overflowing
  // where long has 32 bits.
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

std::optional<std::string> os_release_pretty_name(std::string_view text) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.starts_with(kKey)) continue;
    std::string_view value = text::trim(line.substr(kKey.size()));
    const char quote = value.empty() ? '\0' : value.front();
    // The size check keeps a lone quote from being taken as both the opening and the closing one.
    if ((quote == '"' || quote == '\'') && value.size() >= 2 && value.back() == quote)
      value = value.substr(1, value.size() - 2);
    std::string name;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Inside double quotes a backslash keeps the next character as it is ("\"", "\$").
      if (value[i] == '\\' && quote == '"' && i + 1 < value.size()) ++i;
      name += value[i];
    }
    return text::non_empty_trimmed(name);
  }
  return std::nullopt;
}

std::optional<std::string> os_version_name() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto text = read_small_regular_file(file);
    if (!text) continue;
    // A file that is there but gives no name does not end the search: the next one is tried, then
    // uname.
    if (auto name = os_release_pretty_name(*text)) return name;
  }
  struct utsname names {};
  if (::uname(&names) != 0) return std::nullopt;
  return text::non_empty_trimmed(std::string(names.sysname) + " " + names.release);
}

std::optional<std::string> machine_hardware_name() {
  struct utsname names {};
  if (::uname(&names) != 0) return std::nullopt;
  return text::non_empty_trimmed(names.machine);
}

}  // namespace tavrin::platform
