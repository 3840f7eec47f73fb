// The transcription list: every voice memo row of the index with its transcription state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/json_sink.h"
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

// The same list read one entry at a time, on a read-only connection of its own that sees one
// snapshot of the index from open() to the end: for a reply written while it is read. Only the
// rows' ids are sorted and kept (eight bytes a row), never the rows' texts, and the index's own
// connection stays free for everyone else. Blocking; use it from one thread at a time.
class VoiceMemoListing {
 public:
  // Fails when the index's file cannot be opened or the query prepared.
  static Result<VoiceMemoListing> open(const RegistryIndex& index);

  VoiceMemoListing(VoiceMemoListing&&) noexcept;
  VoiceMemoListing& operator=(VoiceMemoListing&&) noexcept;
  ~VoiceMemoListing();

  // Writes the next entry's value form (codec::to_json_value's: keys in byte order) to `out`;
  // false, writing nothing, once the rows are done. A failing step ends the list as above.
  bool write_next(codec::JsonSink& out);

 private:
  struct State;
  explicit VoiceMemoListing(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::services
