// Moving a vault's legacy data dot-folder (".tavrin", the life-logging edition's) to the name
// of the running edition, when only the legacy one exists. Nothing is ever merged, copied or
// deleted: with both present a vault could upload twice.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>
#include <variant>

namespace tavrin::services {

inline constexpr std::string_view kLegacyDotFolder = ".tavrin";

namespace legacy_folder {
struct NothingToDo {};  // no legacy folder, or the edition's name is the legacy name
struct BothExist {};    // something stands under the edition's name; neither was touched
struct Moved {
  std::filesystem::path path;  // the folder's new path
};
struct Failed {
  std::error_code error;  // the rename's; both paths stay as they were
};
}  // namespace legacy_folder

using LegacyFolderMove = std::variant<legacy_folder::NothingToDo, legacy_folder::BothExist,
                                      legacy_folder::Moved, legacy_folder::Failed>;

// Renames `vault`/.tavrin to `vault`/`edition_dot_folder`. The rename never replaces what
// appears under the new name between the check and the move; that case is BothExist too.
LegacyFolderMove move_legacy_dot_folder(const std::filesystem::path& vault,
                                        std::string_view edition_dot_folder);

}  // namespace tavrin::services
