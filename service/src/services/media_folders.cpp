/*
 * Decides which folders are searched for media. `resolve_media_folders` reduces the configured or
 * default list to sorted, distinct, outermost folders. `suggest_media_folders` proposes folders
 * for this user: it takes the pictures and documents folders from the desktop's user-dirs.dirs
 * through `xdg_user_dir_from`, then lets `suggest_media_folders_in` choose among them. That
 * function gets its folder test as an argument and does not touch the disk itself.
 */
#include "services/media_folders.h"

#include <algorithm>
#include <system_error>

#include "text/trim.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

// True when `inner` lies below `outer`, compared component by component (not as text, so
// "/a/bc" is not inside "/a/b").
bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // All of `outer` must match and `inner` must have something left, so a folder is not inside
  // itself. Links and ".." are not resolved. A trailing slash counts as one more, empty component,
  // so "/a/b/" lies inside "/a/b".
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end() && i != inner.end();
}

}  // namespace

std::vector<std::filesystem::path> resolve_media_folders(const models::AppConfig& config,
                                                         const std::vector<std::filesystem::path>& defaults) {
  std::vector<std::filesystem::path> folders;
  // A configured list that is empty still counts as configured: it gives no folders, not the
  // defaults.
  if (config.media_folders)
    folders.assign(config.media_folders->begin(), config.media_folders->end());
  else
    folders = defaults;
  // `unique` drops only neighbouring duplicates, so the sort must come first. It also sets the
  // order of the result.
  std::stable_sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<std::filesystem::path> kept;
  for (const auto& folder : folders) {
    // For /a, /a/b and /a/b/c only /a is kept, so no file is reached through two listed folders by
    // nesting.
    bool nested = std::any_of(folders.begin(), folders.end(),
                              [&](const std::filesystem::path& other) { return lies_inside(folder, other); });
    if (!nested) kept.push_back(folder);
  }
  return kept;
}

std::vector<std::filesystem::path> suggest_media_folders_in(
    const std::optional<std::filesystem::path>& pictures,
    const std::optional<std::filesystem::path>& documents, const IsFolderFn& is_folder) {
  std::vector<std::filesystem::path> out;
  if (pictures) {
    for (const auto& p : {*pictures / "iCloud Photos" / "Photos", *pictures / "iCloud Photos" / "Downloads",
                          *pictures / "Camera Roll"})
      if (is_folder(p)) out.push_back(p);
    // Screenshots is added only beside one of the folders above. Without them the whole pictures
    // folder is suggested, which already contains it.
    if (!out.empty()) {
      if (is_folder(*pictures / "Screenshots")) out.push_back(*pictures / "Screenshots");
    } else if (is_folder(*pictures)) {
      out.push_back(*pictures);
    }
  }
  if (documents) {
    for (const auto& p : {*documents / "Sound recordings", *documents / "Sound Recordings"})
      if (is_folder(p)) {
        out.push_back(p);
        // Where file names ignore case both spellings are the same folder, which must not be
        // listed twice.
        break;
      }
  }
  return out;
}

std::optional<std::filesystem::path> xdg_user_dir_from(std::string_view text, std::string_view key,
                                                       const std::filesystem::path& home) {
  // The "=" is part of the name, so a longer key with the same beginning does not match, nor does
  // a space before the "=".
  const std::string name = "XDG_" + std::string(key) + "_DIR=";
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    line = text::trim_chars_start(line, " \t");
    if (!line.starts_with(name)) continue;
    std::string_view value = line.substr(name.size());
    value = text::trim_chars_end(value, " \t\r");
    // The length is tested first: it keeps `front` and `back` off an empty value and refuses a
    // lone quote.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // The file holds "$HOME/<folder>" or an absolute path; "$HOME/" alone means the home folder,
    // which the desktop takes as "not set".
    if (value.starts_with("$HOME")) {
      // "$HOME/Bilder" leaves "Bilder". The slashes must go, because joining a path that starts
      // with one would replace the home folder.
      std::string_view rest = value.substr(5);
      while (rest.starts_with('/')) rest.remove_prefix(1);
      // The loop goes on, so the last usable line wins, and a later "$HOME/" clears an earlier
      // folder.
      found = rest.empty() ? std::optional<std::filesystem::path>() : home / std::string(rest);
    } else if (value.starts_with('/')) {
      found = std::filesystem::path(std::string(value));
    }
  }
  return found;
}

std::vector<std::filesystem::path> suggest_media_folders() {
  const utils::ServiceFolders folders = utils::service_folders();
  if (!folders.home)
    return suggest_media_folders_in(std::nullopt, std::nullopt, [](const auto&) { return false; });
  const std::filesystem::path& home = *folders.home;
  const std::filesystem::path config_home =
      folders.config_home_known ? folders.config_home : home / ".config";
  auto text = utils::file_io::read_text(config_home / "user-dirs.dirs");
  // A file that cannot be read counts as empty, and the two lookups then fall back to Pictures and
  // Documents under the home folder.
  const std::string user_dirs = text ? *text : std::string();
  const auto pictures = xdg_user_dir_from(user_dirs, "PICTURES", home).value_or(home / "Pictures");
  const auto documents = xdg_user_dir_from(user_dirs, "DOCUMENTS", home).value_or(home / "Documents");
  return suggest_media_folders_in(pictures, documents, [](const std::filesystem::path& p) {
    // With an error code the test does not throw; a folder that cannot be examined counts as
    // absent.
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
  });
}

}  // namespace tavrin::services
