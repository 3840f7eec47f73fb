/*
 * Reduces the configured or default folders to a sorted list in which no entry repeats or lies
 * below another.
 */
#include "daemon/run/media_folders.h"

#include <algorithm>

namespace tavrin::daemon {
namespace {

// True when `inner` lies below `outer`, compared component by component (not as text, so
// "/a/bc" is not inside "/a/b").
bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  // The whole of `outer` must match and `inner` must have components left. The second test keeps a
  // folder from counting as inside itself, since the caller compares each folder with the full
  // list, itself included.
  return o == outer.end() && i != inner.end();
}

}  // namespace

std::vector<std::filesystem::path> resolve_media_folders(const models::AppConfig& config,
                                                         const std::vector<std::filesystem::path>& defaults) {
  std::vector<std::filesystem::path> folders;
  if (config.media_folders)
    folders.assign(config.media_folders->begin(), config.media_folders->end());
  else
    folders = defaults;
  std::stable_sort(folders.begin(), folders.end());
  // std::unique removes adjacent equals only, so the sort must come first.
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<std::filesystem::path> kept;
  for (const auto& folder : folders) {
    bool nested = std::any_of(folders.begin(), folders.end(),
                              [&](const std::filesystem::path& other) { return lies_inside(folder, other); });
    if (!nested) kept.push_back(folder);
  }
  return kept;
}

}  // namespace tavrin::daemon
