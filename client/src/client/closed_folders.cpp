#include "client/closed_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "base/log.h"
#include "client/person_stamp.h"
#include "client/private_file.h"
#include "codec/json_read.h"
#include "platform/owned_fd.h"

namespace tavrin::client {

namespace {

namespace fs = std::filesystem;
// The hook's log target: the warning is the guard's, whichever program reads the list.
constexpr std::string_view kLog = "tavrin::services::home_guard";
constexpr std::string_view kListName = "closed-folders.json";

constexpr std::string_view kListWhat = "the list of closed folders";

// How a list is read, wherever it lies: as every file of the private folder is.
constexpr PrivateFileRules kListRules{.what = kListWhat, .limit = std::size_t{16} << 20};

// The list's text; none when there is no such file.
Result<std::optional<std::string>> read_list(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(Error(ErrorKind::io, fmt::format("cannot open the folder of {}: {}", kListWhat,
                                                 std::error_code(errno, std::generic_category()).message())));
  }
  const platform::OwnedFd closer(dir);
  return read_file_at(dir, file.filename().native(), kListRules);
}

}  // namespace

fs::path closed_folders_file() {
  return person_stamp_key_path().parent_path() / kListName;
}

fs::path settled_closed_folders_file(const fs::path& former_list) {
  const fs::path list = closed_folders_file();
  struct stat st {};
  if (::lstat(list.c_str(), &st) == 0 || errno != ENOENT) return list;
  // Taken over once: the folders the former list closed and the defaults, so that a list an
  // agent may have rewritten there closes no fewer folders than the defaults and the person's.
  std::vector<std::string> entries = default_closed_folders();
  if (!former_list.empty())
    for (std::string& entry : closed_folder_entries(former_list))
      if (std::find(entries.begin(), entries.end(), entry) == entries.end())
        entries.push_back(std::move(entry));
  auto folder = PrivateFolder::open();
  // Read-only is the agents' sandbox, where the private folder is an empty cover: the defaults.
  struct statvfs fs_facts {};
  if (folder && ::fstatvfs(folder->fd(), &fs_facts) == 0 && (fs_facts.f_flag & ST_RDONLY) != 0) return list;
  // Only where there is none yet, so two programs taking the former list over at once keep the
  // first one's.
  auto written = folder ? folder->write(kListName, kListWhat, nlohmann::json(entries).dump(2) + "\n",
                                        PrivateFolder::Put::only_new)
                        : Result<bool>(std::unexpected(std::move(folder.error())));
  if (!written) {
    TV_WARN(kLog, "home guard: the list of closed folders could not be made at {} ({}); closing the defaults",
            list.string(), written.error().to_string());
    return list;
  }
  if (!former_list.empty() && ::lstat(former_list.c_str(), &st) == 0)
    TV_INFO(kLog,
            "home guard: the list of closed folders now lives in {}, where no agent reaches it; {} was taken "
            "over (with the defaults kept closed) and is no longer read",
            list.string(), former_list.string());
  return list;
}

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
  const auto text = read_list(list_file);
  if (text && !*text) return default_closed_folders();
  if (!text) {
    TV_WARN(kLog, "home guard: {} cannot be read ({}); closing the default folders", list_file.string(),
            text.error().to_string());
    return default_closed_folders();
  }
  // Empty is the list the sandbox makes in the place of a missing one: nothing written yet.
  if ((*text)->find_first_not_of(" \t\r\n") == std::string::npos) return default_closed_folders();
  const nlohmann::json value = codec::parse_json(**text).value_or(nlohmann::json());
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
