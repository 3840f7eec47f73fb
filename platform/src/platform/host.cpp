#include "platform/host.h"

#include <pwd.h>
#include <sched.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tavrin::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;  // relative XDG values are to be ignored
  return p;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::filesystem::path(h);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* out = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out != nullptr && out->pw_dir != nullptr &&
      *out->pw_dir != '\0') {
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
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace tavrin::platform
