// What one media-watcher scan looks at: the entries of the Media drop folder, then every file
// below the media folders, passing over dot names and library bundles; and which of those are
// new media files. Blocking.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tavrin::workers {

struct NewMediaFile {
  std::string source_text;  // the path as text, invalid UTF-8 replaced: the file's key everywhere
  std::filesystem::path path;
  std::string kind;  // "image", "video" or "audio"
};

// Called with the Media folder and each folder the walk enters, so a change watch can follow.
using FolderSeenFn = std::function<void(const std::filesystem::path&)>;

// The Media folder's own entries (not recursive), then each media folder walked recursively,
// in listing order; links are never taken, and unreadable entries are skipped silently.
std::vector<std::filesystem::path> collect_media_candidates(
    const std::filesystem::path& media_dir, const std::vector<std::filesystem::path>& media_folders,
    const FolderSeenFn& seen = {});

// The candidates that are regular media files, not a Live Photo's motion part, not in
// `processed`, in candidate order.
std::vector<NewMediaFile> new_media_files(const std::vector<std::filesystem::path>& candidates,
                                          const std::unordered_set<std::string>& processed);

}  // namespace tavrin::workers
