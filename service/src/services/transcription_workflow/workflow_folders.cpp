#include "services/transcription_workflow/workflow_folders.h"

#include <unistd.h>

#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/markdown_service/media_kind.h"
#include "services/transcription_workflow/library_lookups.h"
#include "utils/files/file_io.h"
#include "utils/files/path_inside.h"

namespace tavrin::services {
namespace {

std::optional<std::filesystem::path> resolved(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

bool has_ftyp_header(const std::filesystem::path& path) {
  auto head = utils::file_io::read_head(path, 8);
  return head && head->size() == 8 && std::string_view(*head).substr(4) == "ftyp";
}

}  // namespace

WorkflowFolders workflow_folders_of(const models::AppConfig& config) {
  WorkflowFolders f;
  f.registry = models::app_config_registry_dir(config);
  f.media.push_back(std::filesystem::path(config.tavrin_path) / "Media");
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
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool is_audio_or_video_file(const std::filesystem::path& path) {
  auto kind = media_kind_for_extension(file_extension_text(path));
  if (kind && (*kind == "audio" || *kind == "video")) return true;
  return has_ftyp_header(path);
}

bool is_audio_or_video_file(const std::filesystem::path& path, int fd) {
  auto kind = media_kind_for_extension(file_extension_text(path));
  if (kind && (*kind == "audio" || *kind == "video")) return true;
  char head[8];
  return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::string_view(head + 4, 4) == "ftyp";
}

Result<void> check_note_in_registry(const std::filesystem::path& path, const WorkflowFolders& folders) {
  auto note = resolved(path);
  auto registry = resolved(folders.registry);
  if (note && registry && note->extension() == ".md" && *note != *registry &&
      utils::path_inside(*note, *registry))
    return {};
  return fail("Not a note in the Registry folder: " + path.string());
}

bool deletable_media_file(const std::filesystem::path& path, const WorkflowFolders& folders) {
  auto file = resolved(path);
  if (!file || !std::filesystem::is_regular_file(*file) || !is_audio_or_video_file(*file)) return false;
  for (const auto& m : folders.media) {
    auto media = resolved(m);
    if (media && *file != *media && utils::path_inside(*file, *media)) return true;
  }
  return false;
}

}  // namespace tavrin::services
