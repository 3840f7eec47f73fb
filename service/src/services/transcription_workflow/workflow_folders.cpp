/*
 * Decides which notes and recordings may be acted on, and removes them. WorkflowFolders, built
 * from the configuration, is handed to each check and removal. The checks resolve links and
 * compare real locations, whereas the removals work on the path as written and leave links to be
 * refused by remove_beneath. A removal therefore does not rely on an earlier check still being
 * true when it runs.
 */
#include "services/transcription_workflow/workflow_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/markdown_service/media_kind.h"
#include "services/round_paths.h"
#include "services/transcription_workflow/library_lookups.h"
#include "utils/files/file_io.h"
#include "utils/files/path_inside.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::services {
namespace {

// canonical needs the path to exist, so a missing file or folder gives none and the checks built
// on this refuse it.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// A file shorter than eight bytes or one that cannot be read counts as having no header.
bool has_ftyp_header(const std::filesystem::path& path) {
  auto head = utils::file_io::read_head(path, 8);
  return head && head->size() == 8 && std::string_view(*head).substr(4) == "ftyp";
}

// `path` below one of `folders`, each as given and as it resolves; lexical, so a link on the
// way is left for the opener to refuse rather than resolved here.
std::optional<utils::GuardedPath> place_below(const std::filesystem::path& path,
                                              const std::vector<std::filesystem::path>& folders) {
  // Normalising folds ".." before the comparison, so "Media/x/../../b.mp4" is judged as "b.mp4"
  // and is not taken to lie in Media.
  const auto normal = path.lexically_normal();
  for (const auto& folder : folders) {
    // Both spellings are tried because a caller may use either. If /m links to /disk/m, then
    // /m/a.mp4 and /disk/m/a.mp4 both give "a.mp4", each with the folder form that matched.
    std::vector<std::filesystem::path> forms{folder.lexically_normal()};
    if (auto r = resolved(folder)) forms.push_back(*r);
    for (const auto& form : forms) {
      if (!utils::path_inside(normal, form)) continue;
      auto rel = normal.lexically_relative(form);
      // A relative path of "." is the folder itself, which must never be offered for removal.
      if (!rel.empty() && rel != ".") return utils::GuardedPath{form, std::move(rel)};
    }
  }
  return std::nullopt;
}

}  // namespace

WorkflowFolders workflow_folders_of(const models::AppConfig& config) {
  WorkflowFolders f;
  f.registry = models::app_config_registry_dir(config);
  f.media.push_back(std::filesystem::path(config.tavrin_path) / "Media");
  // Empty entries are dropped, since an empty path names no folder to compare with.
  if (config.media_folders)
    for (const auto& m : *config.media_folders)
      if (!m.empty()) f.media.emplace_back(m);
  return f;
}

Result<WorkflowFolders> load_workflow_folders() {
  auto config = load_app_config();
  if (!config) return fail(std::move(config.error()).context("Failed to load config"));
  return workflow_folders_of(*config);
}

std::string file_extension_text(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  // A leading dot alone marks a hidden file, not an extension: ".mp3" gives nothing, ".a.mp3"
  // gives "mp3".
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// The extension is asked first, so the file is opened only when its name does not settle the
// matter.
bool is_audio_or_video_file(const std::filesystem::path& path) {
  auto kind = media_kind_for_extension(file_extension_text(path));
  if (kind && (*kind == "audio" || *kind == "video")) return true;
  return has_ftyp_header(path);
}

bool is_audio_or_video_file(const std::filesystem::path& path, int fd) {
  auto kind = media_kind_for_extension(file_extension_text(path));
  if (kind && (*kind == "audio" || *kind == "video")) return true;
  char head[8];
  // pread leaves the caller's file offset where it was. A failed or short read does not equal
  // eight and so counts as no match.
  return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::string_view(head + 4, 4) == "ftyp";
}

Result<void> check_note_in_registry(const std::filesystem::path& path, const WorkflowFolders& folders) {
  auto note = resolved(path);
  auto registry = resolved(folders.registry);
  // The extension is taken from the resolved file, so a link named "a.md" that leads to "a.txt" is
  // refused. The comparison is exact, and ".MD" does not pass.
  if (!note || !registry || note->extension() != ".md" || *note == *registry ||
      !utils::path_inside(*note, *registry))
    return fail("Not a note in the Registry folder: " + path.string());
  // The cards' folders hold the person's questions and answers, which a round files through the
  // service: nothing there is a voice note to act on.
  const auto relative = note->lexically_relative(*registry);
  // Looks at the second part of the relative path only: "id/questions/q.md" is refused, while
  // "questions/q.md" has "q.md" there and passes.
  if (auto part = relative.begin();
      part != relative.end() && ++part != relative.end() && *part == "questions")
    return fail("A question card is no voice note: " + path.string());
  return {};
}

bool deletable_media_file(const std::filesystem::path& path, const WorkflowFolders& folders) {
  // A recording in a closed folder is never removed, whatever a note names: the closed list is
  // asked, as written and as the path resolves.
  if (!path_beneath_roots(path, folders.media, "a media folder")) return false;
  // From here on the resolved file is judged, so the type and the folder are those of what a link
  // leads to. A file that does not exist answers false.
  auto file = resolved(path);
  if (!file || !std::filesystem::is_regular_file(*file) || !is_audio_or_video_file(*file)) return false;
  for (const auto& m : folders.media) {
    auto media = resolved(m);
    if (media && *file != *media && utils::path_inside(*file, *media)) return true;
  }
  return false;
}

Result<bool> remove_media_file(const std::filesystem::path& path, const WorkflowFolders& folders) {
  // Found without touching the file's own path on disk. Only the folder is resolved, and the
  // relative rest goes to remove_beneath unresolved.
  const auto place = place_below(path, folders.media);
  if (!place) return fail(Error(ErrorKind::not_regular, path.string() + " is not in a media folder"));
  if (auto open = path_beneath_roots(path, folders.media, "a media folder"); !open)
    return fail(std::move(open.error()));
  return utils::remove_beneath(place->folder, place->relative, utils::RemoveWhat::regular_file,
                               [&](const utils::EntryToRemove& entry) {
                                 // The header is read from the very entry that would go.
                                 utils::OwnedFd fd(::openat(entry.folder, entry.name.c_str(),
                                                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                                 // The name could have been given to another file since the entry
                                 // was listed, so inode and device must both match before the
                                 // header counts. O_NOFOLLOW refuses a link, and O_NONBLOCK keeps
                                 // a FIFO from stalling the open.
                                 struct stat st {};
                                 return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 &&
                                        st.st_ino == entry.status.st_ino &&
                                        st.st_dev == entry.status.st_dev &&
                                        is_audio_or_video_file(path, fd.get());
                               });
}

Result<bool> remove_registry_note(const std::filesystem::path& path, const WorkflowFolders& folders) {
  // The Registry is passed as a list of one, so a note is placed by the same rules as a recording.
  // The extension is that of the path as written.
  const auto place = place_below(path, {folders.registry});
  if (!place || path.extension() != ".md")
    return fail(Error(ErrorKind::not_regular, "Not a note in the Registry folder: " + path.string()));
  return utils::remove_beneath(place->folder, place->relative, utils::RemoveWhat::regular_file);
}

}  // namespace tavrin::services
