#include "services/legacy/legacy_dot_folder.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <string>

namespace tavrin::services {
namespace fs = std::filesystem;

LegacyFolderMove move_legacy_dot_folder(const fs::path& vault, std::string_view edition_dot_folder) {
  if (edition_dot_folder == kLegacyDotFolder) return legacy_folder::NothingToDo{};
  const fs::path legacy = vault / std::string(kLegacyDotFolder);
  const fs::path target = vault / std::string(edition_dot_folder);
  std::error_code ec;
  if (!fs::is_directory(legacy, ec)) return legacy_folder::NothingToDo{};
  // A dangling link or a file under the new name counts as taken.
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) return legacy_folder::BothExist{};
  if (::renameat2(AT_FDCWD, legacy.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return legacy_folder::BothExist{};
    return legacy_folder::Failed{std::error_code(errno, std::system_category())};
  }
  return legacy_folder::Moved{target};
}

}  // namespace tavrin::services
