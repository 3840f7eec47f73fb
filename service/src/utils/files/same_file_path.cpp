#include "utils/files/same_file_path.h"

#include <system_error>

namespace tavrin::utils {

namespace fs = std::filesystem;

bool same_file_path(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  // A trailing separator leaves an empty last component; it does not make another file.
  auto normal = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    if (n.has_relative_path() && !n.has_filename()) n = n.parent_path();
    return n;
  };
  return normal(a) == normal(b);
}

}  // namespace tavrin::utils
