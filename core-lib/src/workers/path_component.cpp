/*
 * Compares whole pieces in place, without copying, so "photo" does not match a folder named
 * "photos".
 */
#include "workers/path_component.h"

namespace tavrin::workers {

bool path_has_component(std::string_view path, std::string_view component) {
  while (true) {
    auto sep = path.find_first_of("/\\");
    // Without a separator left, substr takes the whole rest, which tests the last piece.
    if (path.substr(0, sep) == component) return true;
    if (sep == std::string_view::npos) return false;
    path.remove_prefix(sep + 1);
  }
}

}  // namespace tavrin::workers
