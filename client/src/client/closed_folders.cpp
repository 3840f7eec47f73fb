#include "client/closed_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/log.h"

namespace tavrin::client {

namespace {

namespace fs = std::filesystem;
// The hook's log target: the warning is the guard's, whichever program reads the list.
constexpr std::string_view kLog = "tavrin::services::home_guard";
constexpr off_t kListLimit = off_t{16} << 20;

// A regular file's text, opened without blocking so a FIFO in the list's place never hangs the
// reader; none for anything else or a file beyond the limit.
std::optional<std::string> read_list_text(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kListLimit) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<off_t>(text.size()) > kListLimit) return std::nullopt;
  }
}

}  // namespace

const std::vector<std::string>& default_closed_folders() {
  static const std::vector<std::string> folders{
      "~/.ssh",
      "~/.gnupg",
      "~/.aws",
      "~/.local/share/keyrings",
      "~/.password-store",
      "~/.mozilla",
      "~/.config/google-chrome",
      "~/.config/chromium",
      "~/.config/BraveSoftware",
      "~/.config/microsoft-edge",
  };
  return folders;
}

std::vector<std::string> closed_folder_entries(const fs::path& list_file) {
  std::error_code ec;
  if (!fs::exists(list_file, ec) && !ec) return default_closed_folders();
  const auto text = read_list_text(list_file);
  // Empty is the list the sandbox makes in the place of a missing one: nothing written yet.
  if (text && text->find_first_not_of(" \t\r\n") == std::string::npos) return default_closed_folders();
  const nlohmann::json value = text ? nlohmann::json::parse(*text, nullptr, false)
                                    : nlohmann::json(nlohmann::json::value_t::discarded);
  if (!value.is_array() ||
      !std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_string(); })) {
    TV_WARN(kLog, "home guard: {} is not a JSON array of folders; closing the default folders",
            list_file.string());
    return default_closed_folders();
  }
  return value.template get<std::vector<std::string>>();
}

std::string expand_home_entry(std::string_view entry, std::string_view home) {
  if (entry != "~" && !entry.starts_with("~/")) return std::string(entry);
  if (home.empty()) return {};
  return std::string(home) + std::string(entry.substr(1));
}

}  // namespace tavrin::client
