/*
 * Looks for a Chrome or Chromium on PATH by trying four program names in order.
 */
#include "daemon/verify/browser_install.h"

#include <string_view>

#include "daemon/verify/verify_texts.h"
#include "platform/program_lookup.h"

namespace tavrin::daemon::verify {

std::optional<std::filesystem::path> chrome_program() {
  for (std::string_view name : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
    auto found = platform::find_program_on_path(name);
    // A match that cannot be read does not end the search; the next name is tried.
    if (found && path_opens_for_reading(*found)) return found;
  }
  return std::nullopt;
}

bool chrome_is_installed() { return chrome_program().has_value(); }

}  // namespace tavrin::daemon::verify
