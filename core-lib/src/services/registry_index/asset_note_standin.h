// STAND-IN for the asset note record and its reader, which belong to the asset model
// (AssetFrontmatter, parse_asset_note, asset_capture_time_millis). It holds only the keys the
// index reads and understands only the flat YAML that asset notes use (scalars, quoted texts,
// block and flow lists). Replace it with the real record when that lands; the index code only
// uses the names below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services::standin {

enum class AssetStatus { Pending, Processing, Done, Failed };
enum class VisualStatus { Pending, Processing, Done, Failed, NotApplicable };
enum class AudioStatus { Pending, Processing, Done, Failed, NotApplicable, Cancelled };
enum class TriageStatus { Pending, Done, Failed };
enum class VoiceSource { AppleVoiceMemos, AppRecorded, MediaFolder, CliImported, LegacyDocumentsFolder };

struct AssetFrontmatter {
  AssetStatus status = AssetStatus::Pending;
  std::optional<VisualStatus> visual_status;
  std::optional<AudioStatus> audio_status;
  std::optional<TriageStatus> triage_status;
  std::optional<VoiceSource> voice_source;
  std::optional<std::string> photo_uuid, cloud_identifier, media_type, caption, caption_model, transcription,
      source_file, source_file_xxhash, transcription_error, identity, account_id, registry_source,
      registry_provider, locality, country, location_name, triage_urgency, triage_extracted_task, ocr_text,
      device_make, device_model, title, source_clip, live_video, origin, origin_app;
  std::optional<bool> is_favorite, is_hidden, transcript_only, transcription_accepted, triage_is_task,
      triage_needs_claude, triage_reminder_created, no_location, received;
  std::optional<double> duration_secs, latitude, longitude;
  std::optional<std::int64_t> utc_offset;
  std::optional<std::string> caption_retry_after;  // a date-time, kept as its text
  std::optional<std::vector<std::string>> life_domains, people, albums;
  std::optional<std::string> captured_at, md_created_at;
};

// Reads the frontmatter of a note; "No frontmatter found in markdown" without one.
Result<AssetFrontmatter> parse_asset_note(std::string_view text);

// Capture time in Unix milliseconds from captured_at, else md_created_at; 0 when none reads.
std::int64_t asset_capture_time_millis(const AssetFrontmatter& fm);

// Seconds since the epoch of an RFC 3339 or naive (UTC) date-time text, or none.
std::optional<std::int64_t> standin_datetime_seconds(std::string_view text);

}  // namespace tavrin::services::standin
