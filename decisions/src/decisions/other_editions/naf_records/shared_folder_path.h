// One entry of a map's list of shared folders, as a person writes it: a path, perhaps followed
// by a bracketed remark.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// The entry up to its first " (", trimmed, when that is an absolute path: beginning with "/"
// or "~", or a drive letter, ":" and "/" or "\". None for a relative or empty path.
std::optional<std::string> shared_folder_path(std::string_view entry);

}  // namespace tavrin::decisions
