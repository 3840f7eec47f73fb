/*
 * Picks the scratch root: TMPDIR if it resolves to exactly /tmp or /var/tmp, otherwise /tmp.
 */
#include "testing/temp_dir.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace tavrin::testing {

std::filesystem::path scratch_root() {
  const char* set = std::getenv("TMPDIR");
  if (set != nullptr && *set != '\0') {
    std::error_code ec;
    // Links are resolved first; a path that cannot be resolved falls back to /tmp.
    const std::filesystem::path real = std::filesystem::canonical(set, ec);
    const std::string text = real.string();
    for (std::string_view hidden : {"/tmp", "/var/tmp"})
      if (!ec && text == hidden) return real;
  }
  return "/tmp";
}

}  // namespace tavrin::testing
