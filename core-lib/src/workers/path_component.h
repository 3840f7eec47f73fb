// Whether a path names a folder or file by one of its pieces, whichever separator it uses.
#pragma once

#include <string_view>

namespace tavrin::workers {

// True when cutting `path` at every "/" and "\" gives a piece equal to `component`, byte for
// byte (empty pieces count; the last piece is tested too).
bool path_has_component(std::string_view path, std::string_view component);

}  // namespace tavrin::workers
