// The document behind one line of a bookkeeping period, looked up on this machine's disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::desktop::vault {

// The file a line's reference names: "~/…" under the home folder, an absolute path, or a
// relative one tried under the vault, the notes folder, the period folder, its
// "attachments-to-send" folder and the period folder by file name. Only the thirteen document
// extensions are looked up; a network path is refused, and a file counts only when, its links
// resolved, it is a regular file inside the vault or the home folder.
std::optional<std::string> resolve_line_document(std::string_view reference, std::string_view vault_folder,
                                                 std::string_view notes_folder,
                                                 std::string_view period_folder,
                                                 std::string_view home_folder);

}  // namespace tavrin::desktop::vault
