/*
 * Lists paths from the drop folder and the media folders, then narrows such a list to media files
 * not yet processed. The caller passes the result of the first step to the second. The listing is
 * loose and the second step does the strict checks. File system errors are taken as error codes,
 * not exceptions, so an entry that cannot be examined is left out.
 */
#include "workers/media_watcher/media_candidates.h"

#include <system_error>

#include "services/markdown_service/media_kind.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "text/utf8.h"

namespace tavrin::workers {

namespace fs = std::filesystem;

namespace {

// Dot names and library bundles are passed over, folders not entered; a name that is not UTF-8
// is never passed over.
bool passed_over(const fs::path& path) {
  const std::string name = path.filename().string();
  if (!text::is_valid_utf8(name)) return false;
  return name.starts_with('.') || services::is_media_library_bundle_path(name);
}

void walk(const fs::path& root, std::vector<fs::path>& out, const FolderSeenFn& seen) {
  if (passed_over(root)) return;
  std::error_code ec;
  // symlink_status does not follow links, so a media folder that is itself a link is not walked.
  if (!fs::is_directory(fs::symlink_status(root, ec))) return;
  if (seen) seen(root);
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (passed_over(path)) {
      // Applies to the current entry only and has to be set before the next increment, which would
      // otherwise enter the folder.
      it.disable_recursion_pending();
      continue;
    }
    // The listing's own entry types, without a stat: links are neither entered nor taken.
    if (it->is_symlink(ec)) {
      ec.clear();
    } else if (it->is_directory(ec)) {
      if (seen) seen(path);
    } else if (!ec) {
      out.push_back(path);
    }
    ec.clear();
  }
}

}  // namespace

std::vector<fs::path> collect_media_candidates(const fs::path& media_dir,
                                               const std::vector<fs::path>& media_folders,
                                               const FolderSeenFn& seen) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (fs::is_directory(media_dir, ec)) {
    if (seen) seen(media_dir);
    for (fs::directory_iterator it(media_dir, ec), end; !ec && it != end; it.increment(ec)) {
      // As in the walk: a link is never taken, whatever it points to (a closed folder's photo).
      std::error_code kind_ec;
      // Dot names and subfolders still get in here; new_media_files drops them.
      if (!it->is_symlink(kind_ec) && !kind_ec) out.push_back(it->path());
    }
  }
  for (const auto& folder : media_folders) walk(folder, out, seen);
  return out;
}

std::vector<NewMediaFile> new_media_files(const std::vector<fs::path>& candidates,
                                          const std::unordered_set<std::string>& processed) {
  std::vector<NewMediaFile> out;
  for (const auto& path : candidates) {
    std::error_code ec;
    // Asks the disk again, which drops folders and files that have vanished since the listing.
    if (!fs::is_regular_file(path, ec)) continue;
    const std::string name = path.filename().string();
    if (!text::is_valid_utf8(name) || name.starts_with('.')) continue;
    std::string ext = path.extension().string();
    // The extension includes its dot, so ".jpg" becomes "jpg" below. The empty case has to leave
    // first, as substr(1) throws on an empty view.
    if (ext.empty() || !text::is_valid_utf8(ext)) continue;
    auto kind = services::media_kind_for_extension(std::string_view(ext).substr(1));
    if (!kind) continue;
    if (*kind == "video" && services::is_live_photo_video(path)) continue;
    // The lookup uses the converted text, so `processed` has to hold paths in this same form.
    std::string text = services::path_text(path);
    if (processed.contains(text)) continue;
    out.push_back({std::move(text), path, std::string(*kind)});
  }
  return out;
}

}  // namespace tavrin::workers
