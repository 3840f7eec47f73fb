/*
 * Walks both paths in step, one component at a time, until they differ or dir is used up.
 */
#include "utils/files/path_inside.h"

#include <iterator>

namespace tavrin::utils {

bool path_inside(const std::filesystem::path& path, const std::filesystem::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty() && std::next(d) == dir.end()) return true;  // a trailing separator
    // Testing for the end first keeps *p valid when path is the shorter one.
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

}  // namespace tavrin::utils
