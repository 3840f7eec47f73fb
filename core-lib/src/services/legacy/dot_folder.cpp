#include "services/legacy/dot_folder.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "utils/io_error.h"

namespace tavrin::services {
namespace fs = std::filesystem;

Result<DotFolderRenameResult> rename_legacy_dot_folder(const fs::path& root,
                                                       std::string_view edition_dot_folder) {
  if (edition_dot_folder == kLegacyDotFolder) return DotFolderRenameResult{};
  const fs::path legacy = root / std::string(kLegacyDotFolder);
  const fs::path target = root / std::string(edition_dot_folder);
  std::error_code ec;
  if (!fs::is_directory(legacy, ec)) return DotFolderRenameResult{};
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found)
    return DotFolderRenameResult{DotFolderRename::both_exist, {}};
  if (::renameat2(AT_FDCWD, legacy.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return DotFolderRenameResult{DotFolderRename::both_exist, {}};
    return fail(utils::io_error(errno));
  }
  return DotFolderRenameResult{DotFolderRename::moved, target};
}

}  // namespace tavrin::services
