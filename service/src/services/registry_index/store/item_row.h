// The registry_items row of one asset note (photo, video or voice memo) and its full-text row.
//
// build_item_row reads and parses a note into a RegistryItemRow without touching the database,
// so the full rebuild can run it on many threads. The same row, bound by bind_item_row, is what
// the single-item upsert writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/asset_frontmatter.h"

namespace tavrin::utils::sqlite {
class Statement;
}

namespace tavrin::services {

using models::AssetFrontmatter;
class NoteFolderReader;

struct RegistryItemRow {
  std::string file_path;
  std::string item_type;
  std::optional<std::int64_t> captured_at;
  std::string status;
  std::optional<std::string> visual_status, audio_status, photo_uuid, cloud_identifier, media_type;
  std::optional<bool> is_favorite, is_hidden;
  std::optional<std::string> caption, caption_model;
  std::optional<std::int64_t> caption_retry_after;
  std::optional<std::string> transcription, voice_source, source_file, source_file_xxhash;
  std::optional<bool> transcript_only;
  std::optional<std::string> transcription_error;
  std::optional<bool> transcription_accepted;
  std::optional<double> duration_secs;
  std::optional<std::string> identity_id, source_type, source_name, life_domains;
  std::int64_t file_mtime = 0;
  std::optional<std::string> people;
  std::optional<double> latitude, longitude;
  std::optional<std::string> locality, country, location_name, albums, triage_status;
  std::optional<bool> triage_is_task;
  std::optional<std::string> triage_urgency;
  std::optional<bool> triage_needs_claude;
  std::optional<std::string> triage_extracted_task;
  std::optional<bool> triage_reminder_created;
  std::optional<std::string> ocr_text, device_make, device_model, title, source_clip;
  std::optional<bool> no_location;
  std::optional<std::int64_t> utc_offset;
  std::optional<std::string> live_video, origin, origin_app;
  std::optional<bool> received;
  // What the note's stat said when it was read, beyond whole seconds (none when not known).
  std::optional<std::int64_t> file_mtime_nsec, file_size;
};

// Reads the note at `path` and builds its row. Errors: the file cannot be read, or the note has
// no frontmatter or its frontmatter does not parse (the reader's message).
Result<RegistryItemRow> build_item_row(const std::filesystem::path& path);
// The same for a path given as the system's own bytes.
Result<RegistryItemRow> build_item_row(const std::string& path);
// The same, the note read through `reader` (for many notes, folder by folder).
Result<RegistryItemRow> build_item_row(const std::string& path, NoteFolderReader& reader);

// The row of an already parsed note; `path_text` is its key, `file_mtime` whole epoch seconds.
// The note's texts are moved into the row: pass a copy to keep them.
RegistryItemRow item_row_from_note(AssetFrontmatter fm, std::string path_text, std::int64_t file_mtime);

// "INSERT OR REPLACE INTO {table} ({the item row columns}) VALUES (?1, ...)"; the time-entry
// columns, indexed_at and time_zone are left to their defaults.
std::string item_row_upsert_sql(std::string_view table);
// The columns item_row_upsert_sql names, in binding order: column k is bound as ?k+1.
std::span<const std::string_view> item_row_columns();
// Binds `row` to a statement made from item_row_upsert_sql; live_photo is 1 when the note names
// a live video, else NULL. The texts are borrowed: `row` must stay alive and unchanged until the
// statement has run and been reset. Absent values are left unbound, so the statement must be
// fresh or reset (which clears its bindings), as a cached statement is.
Result<> bind_item_row(utils::sqlite::Statement& st, const RegistryItemRow& row);

// A note's modification time and size as the catch-up compares them with the indexed row.
struct NoteStamp {
  std::int64_t seconds = 0;
  std::int64_t nsec = 0;
  std::int64_t size = 0;
};
// The stamp of the note at `path`; none when unreadable or before 1970.
std::optional<NoteStamp> note_stamp(const char* path);

// The note's modification time in whole epoch seconds; 0 when unreadable or before 1970.
std::int64_t file_mtime_seconds(const std::filesystem::path& path);
std::int64_t file_mtime_seconds(const char* path);
// The same, but none when unreadable or before 1970 (entity rows store NULL then).
std::optional<std::int64_t> readable_mtime_seconds(const char* path);

}  // namespace tavrin::services
