// Whether two paths name the same file, for references that people write by hand (a card's
// `review` pointing at a batch file), where "..", "." and links may stand in between.
#pragma once

#include <filesystem>

namespace tavrin::utils {

// Both made canonical (links and ".." resolved, the files must exist) and compared; when either
// cannot be made canonical, their lexically normalised forms are compared component by component.
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tavrin::utils
