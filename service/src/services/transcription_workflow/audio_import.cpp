#include "services/transcription_workflow/audio_import.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/log.h"
#include "services/transcription_workflow/pending_voice_asset.h"
#include "services/transcription_workflow/workflow_folders.h"
#include "text/case.h"
#include "text/utf8.h"
#include "time/strftime.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_hash.h"
#include "utils/files/file_io.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::transcription_workflow";
namespace fs = std::filesystem;

timefmt::Instant modified_or_now(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return timefmt::now();
  return timefmt::Instant{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                          static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

std::string utc_stamp(timefmt::Instant instant) {
  return timefmt::format_utc(instant, "%Y%m%d-%H%M%S");
}

std::string import_extension(const fs::path& source) {
  std::string ext = file_extension_text(source);
  if (ext.empty() || !text::is_valid_utf8(ext)) return "m4a";
  return text::ascii_lower(ext);
}

Result<ImportSource> inspect_import_source(const std::string& path) {
  std::error_code ec;
  // The system reads a path only up to a NUL byte, which would import some other file.
  auto canonical = path.find('\0') == std::string::npos ? fs::canonical(path, ec) : fs::path();
  if (ec || canonical.empty()) return fail(fmt::format("Audio file not found: {}", path));
  if (!fs::is_regular_file(canonical, ec)) return fail(fmt::format("Not a regular file: {}", path));
  // Nothing to transcribe: refused here as an empty upload is, rather than noted and failed later.
  if (fs::file_size(canonical, ec) == 0 && !ec)
    return fail(fmt::format("Empty audio file: {}", canonical.string()));
  // The vault syncs to a remote: only recordings come in, never any readable file.
  if (!is_audio_or_video_file(canonical))
    return fail(fmt::format("Not an audio or video file: {}", canonical.string()));
  auto hash = utils::hash_file_xxh3(canonical);
  if (!hash)
    return fail(
        std::move(hash.error()).context(fmt::format("Failed to hash source file {}", canonical.string())));
  ImportSource s;
  s.canonical = canonical;
  s.hash = *hash;
  s.modified = modified_or_now(canonical);
  std::string name = canonical.filename().string();
  if (text::is_valid_utf8(name)) s.original_filename = name;
  return s;
}

Result<fs::path> store_imported_audio(const ImportSource& source, const fs::path& media) {
  if (auto made = utils::file_io::make_dirs(media); !made)
    return fail(
        std::move(made.error()).context(fmt::format("Failed to create Media folder {}", media.string())));
  const std::string stem = fmt::format("import-{}-{}", utc_stamp(source.modified), source.hash.substr(0, 8));
  const std::string ext = "." + import_extension(source.canonical);
  auto stored = utils::create_with_free_name(media, stem, ext, [&](const fs::path& target) {
    auto copied = utils::copy_to_new_file(source.canonical, target);
    if (!copied)
      return Result<bool>(fail(std::move(copied.error())
                                   .context(fmt::format("Failed to copy {} into {}",
                                                        source.canonical.string(), target.string()))));
    return copied;
  });
  if (!stored) return stored;
  TV_INFO(kLog, "Imported external audio: {} -> {}", source.canonical.string(), stored->string());
  return stored;
}

Result<fs::path> write_imported_note(const ImportSource& source, const fs::path& stored,
                                     const std::optional<std::string>& language, const RegistryIndex* index) {
  PendingVoiceAsset in;
  in.source_file_xxhash = source.hash;
  in.audio_path = stored;
  // The note takes the stored audio's stem, so a "-2" name carries over.
  in.note_stem = stored.stem().string();
  in.language = language;
  in.original_filename = source.original_filename;
  in.registry = index;
  in.captured_at = source.modified;
  in.created_at = timefmt::now();
  in.ephemeral = false;
  in.voice_source = models::VoiceSource::CliImported;
  return create_pending_voice_asset(in);
}

}  // namespace tavrin::services
