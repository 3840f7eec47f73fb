// Renaming a vault's legacy data dot-folder (".tavrin", the life-logging edition's) to this
// edition's name, when only the legacy one exists.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {

inline constexpr std::string_view kLegacyDotFolder = ".tavrin";

enum class DotFolderRename {
  nothing_to_do,  // no legacy folder, or this edition's name is the legacy name
  both_exist,     // the legacy folder and something under the edition's name; nothing changed
  moved,          // the legacy folder now carries the edition's name
};

struct DotFolderRenameResult {
  DotFolderRename outcome = DotFolderRename::nothing_to_do;
  std::filesystem::path path;  // moved: the folder's new path
};

// The move never replaces anything standing under the edition's name, even one that appears
// between the check and the move. Errors: the rename's own.
Result<DotFolderRenameResult> rename_legacy_dot_folder(const std::filesystem::path& root,
                                                       std::string_view edition_dot_folder);

}  // namespace tavrin::services
