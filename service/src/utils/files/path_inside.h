// Whether one path lies below another, compared by whole components, so "books2" is not inside
// "books". Lexical: callers that need links resolved pass canonical paths.
#pragma once

#include <filesystem>

namespace tavrin::utils {

// True when `dir` is a prefix of `path` by whole components (a trailing separator on `dir`
// counts for nothing); a path is inside itself.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& dir);

}  // namespace tavrin::utils
