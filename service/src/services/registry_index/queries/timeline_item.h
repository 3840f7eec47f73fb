// One item as the timeline shows it: read back from index rows, or made by the timeline's file
// scan and from time entries and breadcrumbs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace tavrin::services {

// Built in this program by decode_timeline_item and laid out for codecs by describe() below. Empty
// optionals fall into two groups there: some keep their key and others are left out, so a new
// field needs its member here and a matching line in describe(). Plain members carry defaults, so
// a maker that leaves them alone still yields a complete item.
struct TimelineItem {
  std::string id;
  std::string type;
  std::string date;            // local "%Y-%m-%d", or "unknown"
  // The row decoder leaves 0 together with the date "unknown" when a row has no capture time, so 0
  // alone doesn't prove a capture at the epoch.
  std::int64_t timestamp = 0;  // epoch milliseconds
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> transcription;
  std::optional<std::string> file_path;
  // For index rows this is derived from `status`: true exactly when it is "done", so "failed" and
  // "pending" both give false.
  bool processed = false;
  std::string status;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> caption;
  // The row decoder sets neither this nor `transcription_error`, as its column list has no error
  // columns; a failed row shows itself through the status fields.
  std::optional<std::string> caption_error;
  std::optional<std::string> transcription_error;
  std::optional<std::string> media_type;
  std::optional<std::string> visual_status;
  std::optional<std::string> audio_status;
  std::optional<std::string> review_status;
  std::optional<std::string> reviewed_at;
  std::optional<std::string> detected_origin;
  std::optional<std::string> original_filename;
  std::optional<std::string> intent;
  std::optional<std::string> intent_notes;
  // None and an empty list differ in type, but split_list_column gives none for both NULL and "",
  // so an index row does not produce an empty vector here.
  std::optional<std::vector<std::string>> life_domains;
  std::optional<bool> is_favorite;
  std::optional<bool> is_hidden;
  // Read from the index row, while `identity_name` is not, so a freshly decoded item can carry an
  // id without a name.
  std::optional<std::string> identity_id;
  std::optional<std::string> identity_name;
  // Stays true, like `is_accessible`, unless the maker of the item says otherwise; the row decoder
  // touches neither.
  bool is_from_current_identity = true;
  bool is_accessible = true;
  std::optional<std::string> source_file;
  std::optional<std::string> voice_source;
  std::optional<std::string> source_file_xxhash;
  std::optional<bool> transcript_only;
  std::optional<std::string> why_captured;
  std::optional<std::string> transcription_language;
  std::optional<std::string> language_override;
  std::optional<double> transcription_elapsed_secs;  // the JSON writer writes non-finite values as null
  std::optional<std::vector<std::string>> people;
  std::optional<std::string> location_name;
  std::optional<std::string> locality;
  std::optional<std::vector<std::string>> albums;
};

// Names each member once for whatever visitor `V` is passed in. The record takes a non-const
// reference, so the visitor is able to fill the members as well as read them. The key strings are
// the outward names: changing one changes the encoded form even if the member keeps its name.
template <class V>
void describe(V& v, TimelineItem& r) {
  using codec::field;
  v.record("TimelineItem");
  v(field("id", r.id));
  v(field("type", r.type));
  v(field("date", r.date));
  v(field("timestamp", r.timestamp));
  v(field("title", r.title));
  v(field("description", r.description));
  v(field("transcription", r.transcription));
  v(field("file_path", r.file_path));
  v(field("processed", r.processed));
  v(field("status", r.status));
  v(field("photo_uuid", r.photo_uuid));
  v(field("caption", r.caption));
  v(field("caption_error", r.caption_error));
  v(field("transcription_error", r.transcription_error));
  v(field("media_type", r.media_type));
  v(field("visual_status", r.visual_status));
  v(field("audio_status", r.audio_status));
  // From here on, an optional without a value drops its key. The optionals above lack
  // skip_if_none(), so their keys stay even when empty: an item with no caption still has
  // "caption", but one with no intent has no "intent".
  v(field("review_status", r.review_status).skip_if_none());
  v(field("reviewed_at", r.reviewed_at).skip_if_none());
  v(field("detected_origin", r.detected_origin).skip_if_none());
  v(field("original_filename", r.original_filename).skip_if_none());
  v(field("intent", r.intent).skip_if_none());
  v(field("intent_notes", r.intent_notes).skip_if_none());
  v(field("life_domains", r.life_domains).skip_if_none());
  v(field("is_favorite", r.is_favorite).skip_if_none());
  v(field("is_hidden", r.is_hidden).skip_if_none());
  v(field("identity_id", r.identity_id).skip_if_none());
  v(field("identity_name", r.identity_name).skip_if_none());
  // Plain bools have no empty state, so these two keys are present among the skippable ones
  // whatever their value.
  v(field("is_from_current_identity", r.is_from_current_identity));
  v(field("is_accessible", r.is_accessible));
  v(field("source_file", r.source_file).skip_if_none());
  v(field("voice_source", r.voice_source).skip_if_none());
  v(field("source_file_xxhash", r.source_file_xxhash).skip_if_none());
  v(field("transcript_only", r.transcript_only).skip_if_none());
  v(field("why_captured", r.why_captured).skip_if_none());
  v(field("transcription_language", r.transcription_language).skip_if_none());
  v(field("language_override", r.language_override).skip_if_none());
  v(field("transcription_elapsed_secs", r.transcription_elapsed_secs).skip_if_none());
  v(field("people", r.people).skip_if_none());
  v(field("location_name", r.location_name).skip_if_none());
  v(field("locality", r.locality).skip_if_none());
  v(field("albums", r.albums).skip_if_none());
}

}  // namespace tavrin::services
