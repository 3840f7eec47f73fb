/*
 * Builds the index row of an asset note and writes it through a generated upsert statement. A
 * note's text is parsed into frontmatter, item_row_from_note moves those fields into a row, and
 * row_from_file adds the file's stamp. One list of column names drives the SQL, and bind_item_row
 * must bind in that list's order, since a value and its column are matched by position alone. The
 * small text helpers turn enums and lists into what is stored. The stat helpers serve callers that
 * need only a file's times or size.
 */
#include "services/registry_index/store/item_row.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/core.h>

#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/note_file.h"
#include "text/utf8.h"
#include "utils/frontmatter.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {

namespace {

using namespace models;

// Stored texts: the variant name lower-cased, which is what every queue and filter compares.
std::string status_text(AssetStatus s) {
  // The cases are listed without a default, so a compiler that checks enum switches can point out
  // a new status. The return after the switch covers a value outside the enum.
  switch (s) {
    case AssetStatus::Pending:
      return "pending";
    case AssetStatus::Processing:
      return "processing";
    case AssetStatus::Done:
      return "done";
    case AssetStatus::Failed:
      return "failed";
  }
  return "pending";
}

std::string status_text(VisualStatus s) {
  switch (s) {
    case VisualStatus::Pending:
      return "pending";
    case VisualStatus::Processing:
      return "processing";
    case VisualStatus::Done:
      return "done";
    case VisualStatus::Failed:
      return "failed";
    case VisualStatus::NotApplicable:
      // Stored as one word without a separator, so a query must compare with exactly this
      // spelling.
      return "notapplicable";
  }
  return "pending";
}

std::string status_text(AudioStatus s) {
  switch (s) {
    case AudioStatus::Pending:
      return "pending";
    case AudioStatus::Processing:
      return "processing";
    case AudioStatus::Done:
      return "done";
    case AudioStatus::Failed:
      return "failed";
    case AudioStatus::NotApplicable:
      return "notapplicable";
    case AudioStatus::Cancelled:
      return "cancelled";
  }
  return "pending";
}

std::string status_text(TriageStatus s) {
  switch (s) {
    case TriageStatus::Pending:
      return "pending";
    case TriageStatus::Done:
      return "done";
    case TriageStatus::Failed:
      return "failed";
  }
  return "pending";
}

// The voice source keeps its variant name unchanged.
std::string status_text(VoiceSource s) {
  switch (s) {
    case VoiceSource::AppleVoiceMemos:
      return "AppleVoiceMemos";
    case VoiceSource::AppRecorded:
      return "AppRecorded";
    case VoiceSource::MediaFolder:
      return "MediaFolder";
    case VoiceSource::CliImported:
      return "CliImported";
    case VoiceSource::LegacyDocumentsFolder:
      return "LegacyDocumentsFolder";
  }
  return "MediaFolder";
}

// Overload resolution on the enum type picks the matching status_text, so one template serves the
// statuses and the voice source. An absent value stays absent and is stored as NULL.
template <class E>
std::optional<std::string> enum_text(const std::optional<E>& e) {
  if (!e) return std::nullopt;
  return status_text(*e);
}

// Keeps a missing list apart from an empty one: none stays none, an empty list gives the empty
// text, and the two items a and b give "a,b".
std::optional<std::string> joined(const std::optional<std::vector<std::string>>& list) {
  if (!list) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (i) out += ',';
    out += (*list)[i];
  }
  return out;
}

// Column names in binding order; bind_item_row binds the same order.
constexpr std::string_view kRowColumns[] = {
    "file_path",
    "item_type",
    "captured_at",
    "status",
    "visual_status",
    "audio_status",
    "photo_uuid",
    "cloud_identifier",
    "media_type",
    "is_favorite",
    "is_hidden",
    "caption",
    "caption_model",
    "caption_retry_after",
    "transcription",
    "voice_source",
    "source_file",
    "source_file_xxhash",
    "transcript_only",
    "transcription_error",
    "transcription_accepted",
    "duration_secs",
    "identity_id",
    "source_type",
    "source_name",
    "file_mtime",
    "life_domains",
    "people",
    "latitude",
    "longitude",
    "locality",
    "country",
    "location_name",
    "albums",
    "triage_status",
    "triage_is_task",
    "triage_urgency",
    "triage_needs_claude",
    "triage_extracted_task",
    "triage_reminder_created",
    "ocr_text",
    "device_make",
    "device_model",
    "title",
    "source_clip",
    "no_location",
    "utc_offset",
    "live_photo",
    "live_video",
    "origin",
    "origin_app",
    "received",
    "file_mtime_nsec",
    "file_size",
};

}  // namespace

// Gives none when the file cannot be examined or its time lies before 1970, so a caller can tell
// "unknown" from a real time. Part seconds are dropped.
std::optional<std::int64_t> readable_mtime_seconds(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// Takes the seconds, nanoseconds and size from a single stat call, so the three describe the file
// at the same moment.
std::optional<NoteStamp> note_stamp(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return NoteStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_size)};
}

std::int64_t file_mtime_seconds(const char* path) {
  // Here 0 stands both for an unreadable file and for a time in the first second of 1970; use
  // readable_mtime_seconds where that difference matters.
  return readable_mtime_seconds(path).value_or(0);
}

std::int64_t file_mtime_seconds(const std::filesystem::path& path) {
  return file_mtime_seconds(path.c_str());
}

// Takes the frontmatter by value and empties it field by field, so anything that reads several of
// its fields has to come before the moves. It leaves file_mtime_nsec and file_size unset, because
// the caller passes only the seconds.
RegistryItemRow item_row_from_note(AssetFrontmatter fm, std::string path_text, std::int64_t file_mtime) {
  RegistryItemRow r;
  // Must run first: the next line moves the path away, and media_type is moved further down.
  r.item_type = item_kind_from_path(path_text, fm.media_type);
  r.file_path = std::move(path_text);
  // Milliseconds become whole seconds: 1700000000123 is stored as 1700000000. A capture time of
  // zero or less counts as unknown and leaves captured_at at its default.
  if (auto ms = utils::asset_capture_time_millis(fm).millis; ms > 0) r.captured_at = ms / 1000;
  r.status = status_text(fm.status);
  r.visual_status = enum_text(fm.visual_status);
  r.audio_status = enum_text(fm.audio_status);
  r.photo_uuid = std::move(fm.photo_uuid);
  r.cloud_identifier = std::move(fm.cloud_identifier);
  r.media_type = std::move(fm.media_type);
  r.is_favorite = fm.is_favorite;
  r.is_hidden = fm.is_hidden;
  r.caption = std::move(fm.caption);
  r.caption_model = std::move(fm.caption_model);
  if (fm.caption_retry_after)
    r.caption_retry_after = fm.caption_retry_after->seconds;  // Instant keeps whole seconds floored
  r.transcription = std::move(fm.transcription);
  r.voice_source = enum_text(fm.voice_source);
  r.source_file = std::move(fm.source_file);
  r.source_file_xxhash = std::move(fm.source_file_xxhash);
  r.transcript_only = fm.transcript_only;
  r.transcription_error = std::move(fm.transcription_error);
  r.transcription_accepted = fm.transcription_accepted;
  r.duration_secs = fm.duration_secs;
  // The identity key wins when present, and account_id is used only when it is absent.
  r.identity_id = fm.identity ? std::move(fm.identity) : std::move(fm.account_id);
  r.source_type = std::move(fm.registry_source);
  r.source_name = std::move(fm.registry_provider);
  r.life_domains = joined(fm.life_domains);
  r.file_mtime = file_mtime;
  r.people = joined(fm.people);
  r.latitude = fm.latitude;
  r.longitude = fm.longitude;
  r.locality = std::move(fm.locality);
  r.country = std::move(fm.country);
  r.location_name = std::move(fm.location_name);
  r.albums = joined(fm.albums);
  r.triage_status = enum_text(fm.triage_status);
  r.triage_is_task = fm.triage_is_task;
  r.triage_urgency = std::move(fm.triage_urgency);
  r.triage_needs_claude = fm.triage_needs_claude;
  r.triage_extracted_task = std::move(fm.triage_extracted_task);
  r.triage_reminder_created = fm.triage_reminder_created;
  r.ocr_text = std::move(fm.ocr_text);
  r.device_make = std::move(fm.device_make);
  r.device_model = std::move(fm.device_model);
  r.title = std::move(fm.title);
  r.source_clip = std::move(fm.source_clip);
  r.no_location = fm.no_location;
  r.utc_offset = fm.utc_offset;
  r.live_video = std::move(fm.live_video);
  r.origin = std::move(fm.origin);
  r.origin_app = std::move(fm.origin_app);
  r.received = fm.received;
  return r;
}

namespace {

// Takes the read result, failed or not, so that both ways of reading a note share the same error
// text and the same row building.
Result<RegistryItemRow> row_from_file(const std::string& path, const Result<NoteFile>& file) {
  if (!file) return fail(file.error().flattened(fmt::format("Failed to read {}", path)));
  auto fm = utils::parse_asset_note(file->text);
  if (!fm) return fail(fm.error());
  // The path is made valid UTF-8 for storage, while the error above names it as given. The time
  // comes from the read result instead of a second look at the file, so it belongs to the text
  // that was parsed.
  auto row = item_row_from_note(std::move(*fm), text::utf8_lossy(path), file->mtime);
  row.file_mtime_nsec = file->mtime_nsec;
  row.file_size = file->size;
  return row;
}

}  // namespace

Result<RegistryItemRow> build_item_row(const std::string& path) {
  return row_from_file(path, read_note_file(path.c_str()));
}

// Differs from the overload above only in reading through the caller's reader, which suits a pass
// over many notes.
Result<RegistryItemRow> build_item_row(const std::string& path, NoteFolderReader& reader) {
  return row_from_file(path, reader.read(path));
}

Result<RegistryItemRow> build_item_row(const std::filesystem::path& path) {
  // On POSIX the native form is already a std::string, so this selects the string overload and the
  // path's bytes stay unchanged.
  return build_item_row(path.native());
}

std::span<const std::string_view> item_row_columns() {
  // The span refers to a constant array with static lifetime, so callers may keep it.
  return kRowColumns;
}

// Generates the column list and the placeholders from the same array, so they cannot differ in
// number. For a table t the text begins "INSERT OR REPLACE INTO t (file_path, item_type" and its
// values begin "?1, ?2". The table name goes in as it is, because SQL cannot bind an identifier,
// so pass a fixed name.
std::string item_row_upsert_sql(std::string_view table) {
  std::string columns, values;
  for (std::size_t i = 0; i < std::size(kRowColumns); ++i) {
    if (i) {
      columns += ", ";
      values += ", ";
    }
    columns += kRowColumns[i];
    // SQLite numbers its parameters from 1, hence the shift from the array index.
    values += fmt::format("?{}", i + 1);
  }
  return fmt::format("INSERT OR REPLACE INTO {} ({}) VALUES ({})", table, columns, values);
}

Result<> bind_item_row(utils::sqlite::Statement& st, const RegistryItemRow& r) {
  int i = 0;
  Result<> ok;
  // An absent value is not bound: a statement's parameters are NULL until bound, and again after
  // each reset, and a row leaves most of its 58 unset, so the bulk insert skips most binds.
  auto b = [&](const auto& v) {
    // Counts before either early return, so an absent value still uses up its number and the
    // values after it stay on their own columns.
    ++i;
    // After the first failure the later calls only count, which keeps that error for the caller.
    if (!ok) return;
    if constexpr (requires { v.has_value(); })
      if (!v.has_value()) return;
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
      ok = st.bind_borrowed_text(i, v);
    else if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::optional<std::string>>)
      ok = st.bind_borrowed(i, v);
    else if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::int64_t>)
      ok = st.bind_int64(i, v);
    else
      ok = st.bind(i, v);
  };
  // The comma operator runs these calls from left to right, which the running number depends on.
  // Adding a column means adding its name and its call at the same position.
  b(r.file_path), b(r.item_type), b(r.captured_at);
  b(r.status), b(r.visual_status), b(r.audio_status);
  b(r.photo_uuid), b(r.cloud_identifier), b(r.media_type);
  b(r.is_favorite), b(r.is_hidden), b(r.caption);
  b(r.caption_model), b(r.caption_retry_after), b(r.transcription);
  b(r.voice_source), b(r.source_file), b(r.source_file_xxhash);
  b(r.transcript_only), b(r.transcription_error), b(r.transcription_accepted);
  b(r.duration_secs), b(r.identity_id), b(r.source_type);
  b(r.source_name), b(r.file_mtime), b(r.life_domains);
  b(r.people), b(r.latitude), b(r.longitude);
  b(r.locality), b(r.country), b(r.location_name);
  b(r.albums), b(r.triage_status), b(r.triage_is_task);
  b(r.triage_urgency), b(r.triage_needs_claude), b(r.triage_extracted_task);
  b(r.triage_reminder_created), b(r.ocr_text), b(r.device_make);
  b(r.device_model), b(r.title), b(r.source_clip);
  // This is the live_photo column, which has no field of its own: it is 1 when a live_video is
  // present and otherwise NULL, not 0.
  b(r.no_location), b(r.utc_offset), b(r.live_video ? std::optional<std::int64_t>(1) : std::nullopt);
  b(r.live_video), b(r.origin), b(r.origin_app);
  b(r.received);
  b(r.file_mtime_nsec), b(r.file_size);
  // Catches a column added on one side only. It compares counts, so two swapped calls would pass
  // unnoticed.
  if (ok && i != static_cast<int>(std::size(kRowColumns)))
    return fail("item row binding does not match its columns");
  return ok;
}

}  // namespace tavrin::services
