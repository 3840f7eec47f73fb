#include "services/markdown_service/pending_media_note.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/log.h"
#include "services/markdown_service/exif_capture.h"
#include "services/markdown_service/file_created.h"
#include "services/markdown_service/media_kind.h"
#include "services/markdown_service/photo_file_facts.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "text/utf8.h"
#include "time/civil.h"
#include "utils/dated_paths.h"
#include "utils/ffmpeg.h"
#include "utils/files/exclusive_file.h"
#include "utils/files/file_hash.h"
#include "utils/files/file_io.h"
#include "utils/files/remove_beneath.h"
#include "utils/frontmatter.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::services::markdown_service";

// What already stands at `note`: nothing, the note of `source_text`, or something else.
enum class Occupant { none, same_file, other };

Occupant occupant_of(const fs::path& note, std::string_view source_text) {
  if (!utils::file_io::entry_exists(note)) return Occupant::none;
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) return Occupant::same_file;  // unreadable: leave it be, as a taken name
  auto fm = utils::parse_asset_frontmatter(*text);
  if (!fm || !fm->source_file || *fm->source_file == source_text) return Occupant::same_file;
  return Occupant::other;
}

// The media file opened once, through no link: its dates and facts all come from this one
// descriptor, so a link swapped in after the watcher listed the file leads nowhere.
struct OpenedMedia {
  utils::OwnedFd fd;
  std::optional<std::string> bytes;  // an image's, for the EXIF readers
};

std::optional<OpenedMedia> open_media(const fs::path& file, std::string_view kind) {
  const auto place = utils::no_link_place(file);
  if (!place) return std::nullopt;
  struct stat st {};
  auto fd = utils::file_io::open_regular_file_beneath(place->folder, place->relative, st);
  if (!fd) return std::nullopt;
  OpenedMedia opened{std::move(*fd), std::nullopt};
  if (kind == "image")
    if (auto bytes = utils::file_io::read_opened_file(opened.fd, st, kLargestPhotoRead))
      opened.bytes = std::move(*bytes);
  return opened;
}

// The capture time as its source gives it: EXIF (images only), else the container's creation
// time, else the file's creation time. None when no source gives one.
std::optional<std::string> capture_time_of(const OpenedMedia& media, const fs::path& file,
                                           std::string_view kind) {
  if (kind == "image" && media.bytes)
    if (auto exif = exif_captured_at_in(*media.bytes, file)) return exif;
  // ffmpeg is handed the descriptor, never the name.
  if (auto container = utils::ffmpeg_creation_time(media.fd.get())) return container;
  return file_created_rfc3339(media.fd.get());
}

}  // namespace

models::AssetFrontmatter pending_media_frontmatter(std::string_view source_text, std::string_view kind,
                                                   std::string captured_at, std::string md_created_at,
                                                   const std::optional<std::string>& identity_id) {
  using models::AudioStatus;
  using models::VisualStatus;
  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::Pending;
  fm.visual_status = kind == "audio" ? VisualStatus::NotApplicable : VisualStatus::Pending;
  fm.audio_status = kind == "image" ? AudioStatus::NotApplicable : AudioStatus::Pending;
  fm.source_file = std::string(source_text);
  fm.media_type = kind == "image" ? "photo" : std::string(kind);
  fm.md_created_at = std::move(md_created_at);
  fm.captured_at = std::move(captured_at);
  if (kind != "image") fm.voice_source = models::VoiceSource::MediaFolder;
  fm.identity = identity_id;
  fm.registry_source = "cloud";
  fm.registry_provider = "icloud";
  return fm;
}

std::string_view pending_media_body(std::string_view kind) {
  if (kind == "image") return "# Photo\n\n*Pending processing...*";
  if (kind == "video") return "# Video\n\n*Pending processing...*";
  return "# Voice Memo\n\n*Pending transcription...*";
}

Result<PendingMediaNote> create_pending_media_asset(const fs::path& registry_dir,
                                                    std::string_view identity_folder, const fs::path& file,
                                                    std::string_view kind,
                                                    const std::optional<std::string>& identity_id) {
  const std::string stem = file.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return fail("Invalid media filename");
  const auto media = open_media(file, kind);
  auto captured_at = media ? capture_time_of(*media, file, kind) : std::nullopt;
  if (!captured_at)
    return fail(fmt::format("Could not determine timestamp for media file: {}", file.string()));

  const std::string source_text = path_text(file);
  fs::path note = utils::dated_media_file_path(registry_dir, identity_folder, *captured_at, stem);
  switch (occupant_of(note, source_text)) {
    case Occupant::same_file:
      return PendingMediaNote{note, false};
    case Occupant::other: {
      // Another file with this stem and day owns the name; this file gets one of its own.
      const std::string suffix = utils::xxh3_hex(source_text).substr(0, 8);
      note = utils::dated_media_file_path(registry_dir, identity_folder, *captured_at, stem + "-" + suffix);
      if (occupant_of(note, source_text) != Occupant::none) return PendingMediaNote{note, false};
      break;
    }
    case Occupant::none:
      break;
  }

  const timefmt::Instant now = timefmt::now();
  models::AssetFrontmatter fm = pending_media_frontmatter(
      source_text, kind, *captured_at, file_time_rfc3339(now.seconds, now.nanos), identity_id);
  // The position goes into the note now, so the geocoder names the photo's town without waiting
  // for the caption worker to read the file again.
  if (kind == "image" && !is_cloud_placeholder(file))
    merge_file_facts_into_frontmatter(
        fm, collect_file_photo_facts(
                file, media->bytes ? std::optional<std::string_view>(*media->bytes) : std::nullopt));
  auto text = utils::render_asset_note(fm, pending_media_body(kind));
  if (!text) return fail(std::move(text.error()));
  if (auto made = utils::file_io::make_dirs(note.parent_path()); !made)
    return fail(std::move(made.error()).context("Failed to create parent directory"));
  auto published = utils::publish_new_file(note, *text);
  if (!published) return fail(std::move(published.error()));
  if (!*published) return PendingMediaNote{note, false};
  TV_INFO(kLog, "Created pending media asset: {} (kind: {})", path_text(note), kind);
  return PendingMediaNote{note, true};
}

}  // namespace tavrin::services
