// The transcription list: every voice memo row of the index with its transcription state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

struct TranscriptionEntry {
  std::string file_path;
  std::optional<std::string> captured_at;  // RFC 3339 in UTC
  std::optional<std::string> transcription;
  std::optional<std::string> audio_status;
  std::string status;
  std::optional<std::string> voice_source;
  std::optional<bool> transcription_accepted;
  std::optional<bool> transcript_only;
  std::optional<std::string> source_file;
  std::optional<double> duration_secs;
  std::optional<std::string> transcription_error;
  std::optional<std::string> title;
};

template <class V>
void describe(V& v, TranscriptionEntry& r) {
  using codec::field;
  v.record("TranscriptionEntry");
  v(field("file_path", r.file_path));
  v(field("captured_at", r.captured_at));
  v(field("transcription", r.transcription));
  v(field("audio_status", r.audio_status));
  v(field("status", r.status));
  v(field("voice_source", r.voice_source));
  v(field("transcription_accepted", r.transcription_accepted));
  v(field("transcript_only", r.transcript_only));
  v(field("source_file", r.source_file));
  v(field("duration_secs", r.duration_secs));
  v(field("transcription_error", r.transcription_error));
  v(field("title", r.title).skip_if_none());
}

// Voice memos newest first (undated ones last). Rows that cannot be read are skipped silently,
// and a failing step ends the list with the rows read so far; only a failed prepare is an error.
Result<std::vector<TranscriptionEntry>> registry_list_voice_memos(const RegistryIndex& index);

}  // namespace tavrin::services
