/*
 * Turns one voice memo note into a timeline item by reading the file, parsing its frontmatter and
 * copying or translating the fields. A note that cannot be read, is not valid UTF-8 or has no
 * usable frontmatter gives none, so the caller can leave it out. Optional values stay unset when
 * the note lacks them.
 */
#include "services/voice_memo_timeline_item.h"

#include <chrono>
#include <memory>
#include <string>
#include <system_error>

#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"

namespace tavrin::services {
namespace {

using models::AssetFrontmatter;

// Enum values as the variant's name in lower case, which is not always the YAML word
// (not_applicable here is "notapplicable", documents_folder is "legacydocumentsfolder").
std::string_view item_text(models::AudioStatus v) {
  using E = models::AudioStatus;
  // The views point at string literals, so they stay valid after the return. There is no default
  // case: a value outside the enumerators falls through to the empty view at the end.
  switch (v) {
    case E::Pending:
      return "pending";
    case E::Processing:
      return "processing";
    case E::Done:
      return "done";
    case E::Failed:
      return "failed";
    case E::NotApplicable:
      return "notapplicable";
    case E::Cancelled:
      return "cancelled";
  }
  return {};
}
std::string_view item_text(models::ReviewStatus v) {
  using E = models::ReviewStatus;
  switch (v) {
    case E::Unreviewed:
      return "unreviewed";
    case E::Reviewed:
      return "reviewed";
    case E::AutoReviewed:
      return "autoreviewed";
    case E::Skipped:
      return "skipped";
  }
  return {};
}
std::string_view item_text(models::AssetIntent v) {
  using E = models::AssetIntent;
  switch (v) {
    case E::Memory:
      return "memory";
    case E::Task:
      return "task";
    case E::Reminder:
      return "reminder";
    case E::Reference:
      return "reference";
    case E::Temporary:
      return "temporary";
    case E::Archive:
      return "archive";
  }
  return {};
}
std::string_view item_text(models::VoiceSource v) {
  using E = models::VoiceSource;
  switch (v) {
    case E::AppleVoiceMemos:
      return "applevoicememos";
    case E::AppRecorded:
      return "apprecorded";
    case E::MediaFolder:
      return "mediafolder";
    case E::CliImported:
      return "cliimported";
    case E::LegacyDocumentsFolder:
      return "legacydocumentsfolder";
  }
  return {};
}

// Keeps "absent" apart from "empty": a field missing from the note stays none. Dereferencing picks
// the plain overload for that enum, so a new enum needs its own overload above.
template <class E>
std::optional<std::string> item_text(const std::optional<E>& v) {
  if (!v) return std::nullopt;
  return std::string(item_text(*v));
}

std::string utc_text(models::AssetTime t) {
  return timefmt::config_timestamp_text(t);
}

// Built from the file name alone, so the folder plays no part in it. "walk.2.md" gives
// "voice-memo-walk.2" and ".md" gives "voice-memo-.md". An empty name, "." or "..", or a name that
// is not valid UTF-8, gives "voice-memo-unknown".
std::string item_id(const std::filesystem::path& path) {
  std::string stem;
  std::string name = path.filename().string();
  if (name != "." && name != "..") {
    // The name without its last extension; a name that is only ".x" keeps it whole.
    auto dot = name.rfind('.');
    stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  }
  return "voice-memo-" + (stem.empty() || !text::is_valid_utf8(stem) ? std::string("unknown") : stem);
}

// The file's bytes; none when it cannot be opened or read (a folder, say), or when it is not a
// regular file: it is opened without blocking, so a FIFO among the notes never hangs a listing.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  auto text = utils::file_io::read_text(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

bool voice_memo_source_accessible(const AssetFrontmatter& record) {
  // Without both a path and a source kind there is nothing to check, and Apple Voice Memos entries
  // are not checked either. True here therefore does not mean that the file was found.
  if (!record.source_file || !record.voice_source ||
      *record.voice_source == models::VoiceSource::AppleVoiceMemos)
    return true;
  std::error_code ec;
  // Follows links, so a link whose target is gone counts as not accessible. An error such as a
  // denied folder also gives false instead of throwing.
  auto st = std::filesystem::status(*record.source_file, ec);
  return !ec && std::filesystem::exists(st);
}

std::optional<TimelineItem> voice_memo_timeline_item(const std::filesystem::path& note_path) {
  auto text = read_whole_file(note_path);
  if (!text) return std::nullopt;
  // The note's text is held to strict UTF-8 before parsing, unlike its path, which is repaired
  // further down.
  if (!text::is_valid_utf8(*text)) return std::nullopt;
  auto parsed = utils::parse_asset_frontmatter(*text);
  if (!parsed) return std::nullopt;
  const AssetFrontmatter& fm = *parsed;

  // Day and milliseconds come from one result, so date and timestamp describe the same capture
  // time.
  auto capture = utils::asset_capture_time_millis(fm);
  TimelineItem item;
  item.id = item_id(note_path);
  item.type = "voice_memo";
  item.date = capture.day;
  item.timestamp = capture.millis;
  item.title = "Voice Memo";
  item.transcription = fm.transcription;
  // Bytes that are not valid UTF-8 are replaced, so for such a name this text no longer matches
  // the path on disk.
  item.file_path = text::utf8_lossy(note_path.string());
  item.processed = fm.status == models::AssetStatus::Done;
  // Only Processing and Done have words of their own; any other status shows as "pending", with
  // processed false.
  item.status = fm.status == models::AssetStatus::Processing ? "processing"
                : fm.status == models::AssetStatus::Done     ? "done"
                                                             : "pending";
  item.transcription_error = fm.transcription_error;
  item.media_type = "audio";
  item.audio_status = item_text(fm.audio_status);
  item.review_status = item_text(fm.review_status);
  if (fm.reviewed_at) item.reviewed_at = utc_text(*fm.reviewed_at);
  item.intent = item_text(fm.intent);
  item.intent_notes = fm.intent_notes;
  item.life_domains = fm.life_domains;
  // Set without a check, since only the note's path is given here. It holds as long as callers
  // pass notes of the active identity.
  item.is_from_current_identity = true;
  item.is_accessible = voice_memo_source_accessible(fm);
  item.source_file = fm.source_file;
  item.voice_source = item_text(fm.voice_source);
  item.source_file_xxhash = fm.source_file_xxhash;
  item.transcript_only = fm.transcript_only;
  item.why_captured = fm.why_captured;
  item.transcription_language = fm.transcription_language;
  item.language_override = fm.language_override;
  item.transcription_elapsed_secs = fm.transcription_elapsed_secs;
  return item;
}

}  // namespace tavrin::services
