/*
 * Lists the voice memo rows of the index with one cached query and decodes each row into a
 * TranscriptionEntry. The query and the decoder are tied by column position alone, so the two must
 * change together. The lock on the index is held for the whole listing, decoding included.
 */
#include "services/registry_index/queries/voice_memo_list.h"

#include <chrono>

#include "base/log.h"
#include "services/registry_index/queries/local_day.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

// Index 8 is transcription_error and 9 is transcription_accepted: the numbers follow the SELECT,
// not the field order of the struct.
Result<TranscriptionEntry> decode_entry(const utils::sqlite::Statement& st) {
  TranscriptionEntry e;
  auto path = st.text(0);
  auto captured = st.optional_number(1);
  auto transcription = st.optional_text(2);
  auto audio_status = st.optional_text(3);
  auto status = st.optional_text(4);
  auto voice_source = st.optional_text(5);
  auto source_file = st.optional_text(6);
  auto transcript_only = st.optional_bool(7);
  auto error = st.optional_text(8);
  auto accepted = st.optional_bool(9);
  auto duration = st.optional_number(10);
  auto title = st.optional_text(11);
  if (!path) return fail(path.error());
  if (!captured) return fail(captured.error());
  // A NULL column passes this check as an empty optional; only a failed read rejects the row.
  for (auto* t : {&transcription, &audio_status, &status, &voice_source, &source_file, &error, &title})
    if (!*t) return fail(t->error());
  if (!transcript_only) return fail(transcript_only.error());
  if (!accepted) return fail(accepted.error());
  if (!duration) return fail(duration.error());

  e.file_path = std::move(*path);
  if (*captured) e.captured_at = utc_rfc3339(saturating_int64(**captured));
  e.transcription = std::move(*transcription);
  e.audio_status = std::move(*audio_status);
  // The one text with a default: NULL becomes "pending", while a stored empty string stays empty.
  e.status = status->value_or("pending");
  e.voice_source = std::move(*voice_source);
  e.transcription_accepted = *accepted;
  e.transcript_only = *transcript_only;
  e.source_file = std::move(*source_file);
  e.duration_secs = *duration;
  e.transcription_error = std::move(*error);
  e.title = std::move(*title);
  return e;
}

}  // namespace

Result<std::vector<TranscriptionEntry>> registry_list_voice_memos(const RegistryIndex& index) {
  auto lock = index.lock();
  // Started after the lock is taken, so the logged time leaves out any wait for it.
  auto start = std::chrono::steady_clock::now();
  // SQLite sorts NULL below every value, so DESC puts rows without captured_at last.
  auto st = lock.db().prepare_cached(
      "SELECT file_path, captured_at, transcription, audio_status, status, voice_source, source_file, "
      "transcript_only, transcription_error, transcription_accepted, duration_secs, title "
      "FROM registry_items WHERE item_type = 'voice_memo' ORDER BY captured_at DESC");
  if (!st) return fail(st.error());
  std::vector<TranscriptionEntry> entries;
  while (true) {
    auto row = st->step();
    if (!row || !*row) break;
    if (auto e = decode_entry(*st)) entries.push_back(std::move(*e));
  }
  auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  // Counts decoded entries, not matched rows: ten rows with one unreadable log as 9.
  TV_INFO(kLog, "Registry index: listed {} voice memos in {:.1f}ms", entries.size(), elapsed.count());
  return entries;
}

}  // namespace tavrin::services
