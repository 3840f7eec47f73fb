/*
 * Works out where the application's data, cache and log folders are, writes the log and formats
 * UTC times. A log line is built in full, with the time and the vault's name if one was recorded,
 * and then appended to a file that is opened and closed for that line alone. The recorded name is
 * the one piece of shared state, and no lock guards it.
 */
#include "desktop/app_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "platform/environment.h"
#include "time/civil.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// Set once before other threads start, read afterwards.
std::string& log_vault_name() {
  static std::string name;
  return name;
}

}  // namespace

fs::path gui_home_dir() {
  if (auto home = platform::env_text("HOME")) return *home;
  return {};
}

std::optional<fs::path> local_app_dir() {
  if (auto data = platform::env_text("XDG_DATA_HOME")) return fs::path(*data) / kProductTitle;
  if (auto home = platform::env_text("HOME")) return fs::path(*home) / ".local" / "share" / kProductTitle;
  return std::nullopt;
}

std::optional<fs::path> app_cache_dir() {
  auto dir = local_app_dir();
  if (!dir) return std::nullopt;
  return *dir / "Cache";
}

fs::path gui_logs_dir() {
  auto dir = local_app_dir();
  // The relative fallback means there is always a path to try.
  return dir ? *dir / "Logs" : fs::path(kProductTitle) / "Logs";
}

fs::path app_log_path() {
  return gui_logs_dir() / (std::string(kProductTitle) + ".log");
}

void set_log_vault(const std::optional<fs::path>& vault) {
  // Cleared first, so no vault or a path without a usable name brings back the plain tag.
  log_vault_name().clear();
  if (!vault) return;
  // The last name of the path; a root or a path ending in ".." has none: the plain form.
  std::string text = vault->string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // "/srv/Books/Home/" has lost its last slash by now and gives "Home"; "/" keeps its only
  // character and gives an empty name; a path without a slash is taken whole.
  std::string name =
      text.substr(text.find_last_of('/') == std::string::npos ? 0 : text.find_last_of('/') + 1);
  if (name.empty() || name == "..") return;
  log_vault_name() = name;
}

std::FILE* open_log_for_append(const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // O_APPEND sends each write to the end of the file as it then is, and O_CLOEXEC keeps the
  // descriptor out of programs the app starts.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "a");
  // Until fdopen succeeds the descriptor must be closed here; afterwards fclose closes both.
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  // The offset of the end is the file's size, so 0 means an empty file.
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
  // Opening by path for each line is what lets the first line after a roll start a new file.
  std::FILE* f = open_log_for_append(app_log_path());
  if (f == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

void append_daemon_log(std::string_view message) {
  append_app_log("daemon", message);
}

void roll_app_log(std::uintmax_t limit) {
  fs::path log = app_log_path();
  std::error_code ec;
  std::uintmax_t size = fs::file_size(log, ec);
  // A file of exactly `limit` bytes stays.
  if (ec || size <= limit) return;
  fs::path old = log;
  old += ".old";
  // An earlier ".old" is replaced, so one rolled log is kept at most.
  fs::rename(log, old, ec);
  if (ec)
    append_app_log("log",
                   fmt::format("could not roll {} ({}) — it will keep growing", log.string(), ec.message()));
  else
    append_app_log("log", fmt::format("rolled {} bytes to {}", size, old.string()));
}

std::string utc_civil_text(std::int64_t secs) {
  if (secs < 0) secs = 0;
  auto date = timefmt::date_from_days(secs / 86400).value_or(timefmt::Date{});
  // For a remainder of 3661 the divisions below give 1 hour, 1 minute and 1 second.
  std::int64_t rem = secs % 86400;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, rem / 3600,
                     rem % 3600 / 60, rem % 60);
}

std::uint64_t unix_now_secs() {
  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::string utc_now_civil() {
  return utc_civil_text(static_cast<std::int64_t>(unix_now_secs()));
}

}  // namespace tavrin::desktop
