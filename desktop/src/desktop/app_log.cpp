#include "desktop/app_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "time/civil.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// Set once before other threads start, read afterwards.
std::string& log_vault_name() {
  static std::string name;
  return name;
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

fs::path gui_home_dir() {
  if (auto home = env_text("HOME")) return *home;
  return {};
}

std::optional<fs::path> local_app_dir() {
  if (auto data = env_text("XDG_DATA_HOME")) return fs::path(*data) / kProductTitle;
  if (auto home = env_text("HOME")) return fs::path(*home) / ".local" / "share" / kProductTitle;
  return std::nullopt;
}

std::optional<fs::path> app_cache_dir() {
  auto dir = local_app_dir();
  if (!dir) return std::nullopt;
  return *dir / "Cache";
}

fs::path gui_logs_dir() {
  auto dir = local_app_dir();
  return dir ? *dir / "Logs" : fs::path(kProductTitle) / "Logs";
}

fs::path app_log_path() { return gui_logs_dir() / (std::string(kProductTitle) + ".log"); }

void set_log_vault(const std::optional<fs::path>& vault) {
  log_vault_name().clear();
  if (!vault) return;
  // The last name of the path; a root or a path ending in ".." has none: the plain form.
  std::string text = vault->string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::string name = text.substr(text.find_last_of('/') == std::string::npos ? 0 : text.find_last_of('/') + 1);
  if (name.empty() || name == "..") return;
  log_vault_name() = name;
}

std::FILE* open_log_for_append(const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "a");
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  if (::lseek(fd, 0, SEEK_END) == 0) {
    static const char bom[] = "\xEF\xBB\xBF";
    std::fwrite(bom, 1, 3, f);
    std::fflush(f);
  }
  return f;
}

void append_app_log(std::string_view tag, std::string_view message) {
  std::string line = utc_now_civil();
  const std::string& vault = log_vault_name();
  if (vault.empty())
    line += fmt::format(" [{}] ", tag);
  else
    line += fmt::format(" [{} @ {}] ", tag, vault);
  line.append(message);
  line += '\n';
  std::FILE* f = open_log_for_append(app_log_path());
  if (f == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

void roll_app_log(std::uintmax_t limit) {
  fs::path log = app_log_path();
  std::error_code ec;
  std::uintmax_t size = fs::file_size(log, ec);
  if (ec || size <= limit) return;
  fs::path old = log;
  old += ".old";
  fs::rename(log, old, ec);
  if (ec)
    append_app_log("log", fmt::format("could not roll {} ({}) — it will keep growing", log.string(), ec.message()));
  else
    append_app_log("log", fmt::format("rolled {} bytes to {}", size, old.string()));
}

std::string utc_civil_text(std::int64_t secs) {
  if (secs < 0) secs = 0;
  auto date = timefmt::date_from_days(secs / 86400).value_or(timefmt::Date{});
  std::int64_t rem = secs % 86400;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, rem / 3600,
                     rem % 3600 / 60, rem % 60);
}

std::uint64_t unix_now_secs() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::string utc_now_civil() { return utc_civil_text(static_cast<std::int64_t>(unix_now_secs())); }

// Form: YYYY-MM-DD, "T"/"t"/blank, hh:mm:ss, an optional "."/"," fraction of one or more digits
// (ignored), then "Z"/"z" at the very end or +hh, +hhmm, +hh:mm (also "-") up to the end. Month
// 1-12, day 1-31 (not checked against the month), hour 0-23, minute 0-59, second 0-60.
std::optional<std::int64_t> parse_rfc3339_secs(std::string_view text) {
  while (!text.empty() && is_blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_blank(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.size() < 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  auto two = [&](std::size_t at) -> int {
    char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  };
  int c = two(0), yy = two(2), mo = two(5), d = two(8), h = two(11), mi = two(14), s = two(17);
  if (c < 0 || yy < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::size_t i = 19;
  if (text[i] == '.' || text[i] == ',') {
    ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (digits == 0 || i == text.size()) return std::nullopt;
  }
  std::int64_t offset = 0;
  char sign = text[i];
  if (sign == 'Z' || sign == 'z') {
    if (i + 1 != text.size()) return std::nullopt;
  } else if (sign == '+' || sign == '-') {
    std::string_view rest = text.substr(i + 1);
    int oh = -1, om = 0;
    auto pair = [](std::string_view t) -> int {
      if (t.size() != 2 || t[0] < '0' || t[0] > '9' || t[1] < '0' || t[1] > '9') return -1;
      return (t[0] - '0') * 10 + (t[1] - '0');
    };
    if (rest.size() == 2) {
      oh = pair(rest);
    } else if (rest.size() == 4) {
      oh = pair(rest.substr(0, 2));
      om = pair(rest.substr(2));
    } else if (rest.size() == 5 && rest[2] == ':') {
      oh = pair(rest.substr(0, 2));
      om = pair(rest.substr(3));
    }
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  std::int64_t year = c * 100 + yy;
  // The day is not checked against the month: 2026-02-31 counts on to 3 March.
  return timefmt::days_since_epoch(timefmt::Date{static_cast<int>(year), mo, d}) * 86400 + h * 3600 + mi * 60 + s -
         offset;
}

}  // namespace tavrin::desktop
