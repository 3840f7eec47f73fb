/*
 * Climbs from a folder through its parents to an edition dot-folder and passes the result on
 * through the process environment.
 */
#include "cli/edition_config_dir.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "utils/files/paths.h"
#include "utils/files/service_folders.h"

namespace tavrin::cli {

std::optional<std::filesystem::path> find_edition_config_dir(const std::filesystem::path& start) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::path dir = start;; dir = dir.parent_path()) {
    std::vector<fs::path> found;
    for (auto name : utils::kEditionDotFolders) {
      fs::path candidate = dir / name;
      // With the error code overload, a folder that cannot be examined counts as absent instead of
      // throwing.
      if (fs::is_directory(candidate, ec)) found.push_back(candidate);
    }
    if (!found.empty()) {
      for (const auto& candidate : found)
        if (fs::exists(candidate / "config.json", ec)) return candidate;
      return std::nullopt;
    }
    // The root is its own parent, which ends an absolute path. A relative "a/b" goes on to "a",
    // whose parent is empty.
    if (dir == dir.parent_path() || dir.parent_path().empty()) return std::nullopt;
  }
}

void adopt_edition_config_dir() {
  if (utils::service_folders().config_dir_overridden()) return;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return;
  if (auto dir = find_edition_config_dir(cwd)) setenv("TV_CONFIG_DIR", dir->c_str(), 1);
}

}  // namespace tavrin::cli
