/*
 * Walks up from a folder to find an edition's dot-folder with a config.json and exports it as
 * TV_CONFIG_DIR. The nearest level that has any edition folder decides: if none there holds
 * config.json, the search ends without a result.
 */
#include "cli/edition_config_dir.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavrin::cli {
namespace {

constexpr std::array<std::string_view, 7> kEditionFolders = {".tavrin", ".sorvel", ".kovrix", ".pellix",
                                                             ".quobel", ".brimlo", ".nestora"};

}  // namespace

std::optional<std::filesystem::path> find_edition_config_dir(const std::filesystem::path& start) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::path dir = start;; dir = dir.parent_path()) {
    std::vector<fs::path> found;
    for (auto name : kEditionFolders) {
      fs::path candidate = dir / name;
      if (fs::is_directory(candidate, ec)) found.push_back(candidate);
    }
    if (!found.empty()) {
      // With several candidates at one level, the order of kEditionFolders decides which wins.
      for (const auto& candidate : found)
        if (fs::exists(candidate / "config.json", ec)) return candidate;
      return std::nullopt;
    }
    // The root is its own parent, and a one-component relative path has an empty parent; both end
    // the walk.
    if (dir == dir.parent_path() || dir.parent_path().empty()) return std::nullopt;
  }
}

void adopt_edition_config_dir() {
  // A variable that is set but empty also counts, and the search is skipped.
  if (std::getenv("TV_CONFIG_DIR") != nullptr) return;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return;
  if (auto dir = find_edition_config_dir(cwd)) setenv("TV_CONFIG_DIR", dir->c_str(), 1);
}

}  // namespace tavrin::cli
