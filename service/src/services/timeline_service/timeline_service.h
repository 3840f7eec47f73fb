// The timeline service: what the life log holds, read from the registry index and, where the
// index cannot answer, from the vault's notes and parsed time-log data files.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavrin::services {

struct RegistryIndex;  // services/registry_index/store/registry_index.h

// Whether a voice memo's source audio can be opened. This platform has no voice-memo
// application folder, so `recordings_dir` stays empty.
struct TimelineAccessCheck {
  std::optional<std::filesystem::path> recordings_dir;
};

enum class VoiceSourceKind { apple_voice_memos, app_recorded, media_folder, cli_imported };

TimelineAccessCheck timeline_access_check_new();
// The kind named by a memo's voice_source, compared without regard to case; none otherwise.
std::optional<VoiceSourceKind> voice_source_kind(const std::optional<std::string>& voice_source);
bool is_photo_accessible(const TimelineAccessCheck& check, const std::optional<std::string>& photo_uuid);
bool is_voice_memo_accessible(const TimelineAccessCheck& check, const std::optional<std::string>& source_file,
                              std::optional<VoiceSourceKind> kind);

struct TimelineService {
  std::filesystem::path scan_root;       // the registry folder: asset notes lie below it
  std::filesystem::path notes_dir;       // holds "parsed-time-logs"
  std::shared_ptr<RegistryIndex> index;  // none when no index could be opened
  TimelineAccessCheck access;
};

// Uses `shared` when given; otherwise opens an index of its own for `scan_root`, and without
// one (a warning) every read falls back to the files. Never fails.
TimelineService timeline_service_new(std::filesystem::path scan_root, std::filesystem::path notes_dir,
                                     std::shared_ptr<RegistryIndex> shared = nullptr);

}  // namespace tavrin::services
