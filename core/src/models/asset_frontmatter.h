// The frontmatter record of an asset note (photo, video, voice memo): 80 keys in a fixed
// order, `status` required and every other key optional. Absent is distinct from an empty
// text, an empty list or false, and absent keys are never written.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "models/asset_enums.h"

namespace tavrin::models {

// An instant in UTC with nanosecond resolution.
using AssetTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// One element of `visible_life_assets`; all five texts are required.
struct VisibleLifeAssetItem {
  // None of the five members is an optional, so an item cannot tell a missing text from an empty
  // one once it is in memory.
  std::string ref_label;
  std::string file_path;
  std::string asset_type;
  // Kept as text, not as an AssetTime, so comparing two dates compares characters.
  std::string date;
  std::string title;
  friend bool operator==(const VisibleLifeAssetItem&, const VisibleLifeAssetItem&) = default;
};

// A template over the visitor, so one list of keys serves whatever type walks the record. The
// record comes by non-const reference, which lets a visitor fill the members in place. Standing in
// the record's own namespace, the function can be found by argument-dependent lookup.
template <class V>
void describe(V& v, VisibleLifeAssetItem& r) {
  v.record("VisibleLifeAssetItem");
  // These five fields carry neither skip_if_none nor or_default, which is what makes them
  // required.
  v(codec::field("ref_label", r.ref_label));
  v(codec::field("file_path", r.file_path));
  v(codec::field("asset_type", r.asset_type));
  v(codec::field("date", r.date));
  v(codec::field("title", r.title));
}

// A default-constructed record holds status Pending and nothing else, so its YAML has the single
// key `status`. The members are independent: nothing here ties one to another, so a caller that
// changes a state must also set or clear the related times and error texts. Equality is generated
// from the member list and picks up a new member by itself, but describe does not: a member added
// only here would be compared yet never read or written.
struct AssetFrontmatter {
  AssetStatus status = AssetStatus::Pending;
  // Empty means the note has no such key; NotApplicable means the key is there with the word
  // `not_applicable`. Code that treats both alike must test for both.
  std::optional<VisualStatus> visual_status;
  std::optional<AudioStatus> audio_status;
  std::optional<std::string> source_file;
  std::optional<std::string> source_file_xxhash;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> local_identifier;
  std::optional<std::string> cloud_identifier;
  std::optional<std::string> media_type;
  // The AssetTime members are parsed instants and can be compared directly, unlike the text dates
  // further down.
  std::optional<AssetTime> transcribed_at;
  std::optional<AssetTime> captioned_at;
  std::optional<double> duration_secs;
  std::optional<std::string> caption;
  std::optional<std::string> transcription;
  std::optional<std::string> caption_model;
  std::optional<std::string> transcription_language;
  // Three states: absent, false and true. Testing the optional itself asks only whether the key is
  // present, so a stored false passes `if (r.transcription_translated)`. Use value_or(false) or
  // compare with true to ask for the value. The same holds for the other optional bools below.
  std::optional<bool> transcription_translated;
  std::optional<std::string> language_override;
  std::optional<std::string> caption_error;
  std::optional<AssetTime> caption_retry_after;
  std::optional<std::string> transcription_error;
  std::optional<bool> transcription_partial;
  std::optional<double> transcription_coverage_secs;
  // Separate from caption_error and transcription_error; setting or clearing one leaves the other
  // two as they were.
  std::optional<std::string> error;
  // Text stored in the note, not a synchronisation object; holding the record in memory locks
  // nothing.
  std::optional<std::string> lock;
  // This and captured_at, photo_modification_date and original_captured_at are dates kept as text.
  // They pass through without being parsed as instants, and must be parsed before being compared
  // with an AssetTime.
  std::optional<std::string> md_created_at;
  std::optional<std::string> captured_at;
  std::optional<ReviewStatus> review_status;
  std::optional<AssetTime> reviewed_at;
  // A bare 32-bit number, with no word table to name or limit its values, unlike detected_origin
  // and voice_source.
  std::optional<std::int32_t> source_type;
  std::optional<DetectedOrigin> detected_origin;
  std::optional<std::string> original_filename;
  std::optional<AssetIntent> intent;
  std::optional<std::string> intent_notes;
  // An engaged empty list and an absent one are different values. Assigning `{}` to the optional
  // empties it, which drops the key; use emplace() to store an empty list.
  std::optional<std::vector<std::string>> life_domains;
  std::optional<std::string> photo_modification_date;
  std::optional<VoiceSource> voice_source;
  std::optional<std::string> title;
  std::optional<std::string> source_clip;
  std::optional<bool> is_review_memo;
  // The list is optional but its items are strict: one item without, say, `title` is an error.
  std::optional<std::vector<VisibleLifeAssetItem>> visible_life_assets;
  std::optional<std::string> identity;
  std::optional<std::string> registry_source;
  std::optional<std::string> registry_provider;
  std::optional<std::string> account_id;
  std::optional<bool> is_favorite;
  std::optional<bool> is_hidden;
  std::optional<bool> transcription_accepted;
  std::optional<bool> transcript_only;
  std::optional<bool> ephemeral;
  std::optional<std::string> original_captured_at;
  std::optional<DateSource> date_source;
  std::optional<AssetTime> last_synced_at;
  std::optional<SyncStatus> sync_status;
  std::optional<std::string> why_captured;
  std::optional<std::vector<std::string>> people;
  // Latitude and longitude are separate optionals, so one can be present without the other; check
  // both before use. 0.0 is a real coordinate and does not mean absent.
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<std::string> locality;
  std::optional<std::string> country;
  std::optional<std::string> location_name;
  std::optional<bool> no_location;
  // Signed, so negative offsets fit. An offset of 0 is a present value and is written; only an
  // empty optional leaves the key out.
  std::optional<std::int64_t> utc_offset;
  std::optional<std::string> live_video;
  // Free text, whereas detected_origin accepts only the words of its table.
  std::optional<std::string> origin;
  std::optional<std::string> origin_app;
  std::optional<bool> received;
  std::optional<std::vector<std::string>> albums;
  std::optional<TriageStatus> triage_status;
  std::optional<bool> triage_is_task;
  // Also free text with no closed set, so a comparison must allow for unexpected words.
  std::optional<std::string> triage_urgency;
  std::optional<bool> triage_needs_claude;
  std::optional<std::string> triage_extracted_task;
  // Held apart from life_domains; neither list is copied to the other here.
  std::optional<std::vector<std::string>> triage_life_domains;
  std::optional<AssetTime> triaged_at;
  std::optional<bool> triage_reminder_created;
  std::optional<std::string> ocr_text;
  std::optional<std::string> device_make;
  std::optional<std::string> device_model;
  std::optional<double> transcription_elapsed_secs;
  // NaN fields compare unequal, as doubles do.
  friend bool operator==(const AssetFrontmatter&, const AssetFrontmatter&) = default;
};

// Each of the 80 members has one line here, in the order of the struct. The order of the calls is
// the order of the keys, so moving a line moves its key in written notes. The quoted name is what
// stands in the note: changing it leaves the old key in existing notes unmatched, while renaming
// the member alone does not affect them.
template <class V>
void describe(V& v, AssetFrontmatter& r) {
  v.record("AssetFrontmatter");
  // The one field without skip_if_none: it is written every time, and a note lacking it fails to
  // read despite the member's Pending default.
  v(codec::field("status", r.status));
  // From here on the members are optionals, and skip_if_none leaves out those that are empty. It
  // looks at presence, not content, so false, 0 and an empty text are still written.
  v(codec::field("visual_status", r.visual_status).skip_if_none());
  v(codec::field("audio_status", r.audio_status).skip_if_none());
  v(codec::field("source_file", r.source_file).skip_if_none());
  v(codec::field("source_file_xxhash", r.source_file_xxhash).skip_if_none());
  v(codec::field("photo_uuid", r.photo_uuid).skip_if_none());
  v(codec::field("local_identifier", r.local_identifier).skip_if_none());
  v(codec::field("cloud_identifier", r.cloud_identifier).skip_if_none());
  v(codec::field("media_type", r.media_type).skip_if_none());
  v(codec::field("transcribed_at", r.transcribed_at).skip_if_none());
  v(codec::field("captioned_at", r.captioned_at).skip_if_none());
  v(codec::field("duration_secs", r.duration_secs).skip_if_none());
  v(codec::field("caption", r.caption).skip_if_none());
  v(codec::field("transcription", r.transcription).skip_if_none());
  v(codec::field("caption_model", r.caption_model).skip_if_none());
  v(codec::field("transcription_language", r.transcription_language).skip_if_none());
  v(codec::field("transcription_translated", r.transcription_translated).skip_if_none());
  v(codec::field("language_override", r.language_override).skip_if_none());
  v(codec::field("caption_error", r.caption_error).skip_if_none());
  v(codec::field("caption_retry_after", r.caption_retry_after).skip_if_none());
  v(codec::field("transcription_error", r.transcription_error).skip_if_none());
  v(codec::field("transcription_partial", r.transcription_partial).skip_if_none());
  v(codec::field("transcription_coverage_secs", r.transcription_coverage_secs).skip_if_none());
  v(codec::field("error", r.error).skip_if_none());
  v(codec::field("lock", r.lock).skip_if_none());
  v(codec::field("md_created_at", r.md_created_at).skip_if_none());
  v(codec::field("captured_at", r.captured_at).skip_if_none());
  v(codec::field("review_status", r.review_status).skip_if_none());
  v(codec::field("reviewed_at", r.reviewed_at).skip_if_none());
  v(codec::field("source_type", r.source_type).skip_if_none());
  v(codec::field("detected_origin", r.detected_origin).skip_if_none());
  v(codec::field("original_filename", r.original_filename).skip_if_none());
  v(codec::field("intent", r.intent).skip_if_none());
  v(codec::field("intent_notes", r.intent_notes).skip_if_none());
  v(codec::field("life_domains", r.life_domains).skip_if_none());
  v(codec::field("photo_modification_date", r.photo_modification_date).skip_if_none());
  v(codec::field("voice_source", r.voice_source).skip_if_none());
  v(codec::field("title", r.title).skip_if_none());
  v(codec::field("source_clip", r.source_clip).skip_if_none());
  v(codec::field("is_review_memo", r.is_review_memo).skip_if_none());
  // Each element is described by the VisibleLifeAssetItem overload above, so a key added to the
  // item belongs there.
  v(codec::field("visible_life_assets", r.visible_life_assets).skip_if_none());
  v(codec::field("identity", r.identity).skip_if_none());
  v(codec::field("registry_source", r.registry_source).skip_if_none());
  v(codec::field("registry_provider", r.registry_provider).skip_if_none());
  v(codec::field("account_id", r.account_id).skip_if_none());
  v(codec::field("is_favorite", r.is_favorite).skip_if_none());
  v(codec::field("is_hidden", r.is_hidden).skip_if_none());
  v(codec::field("transcription_accepted", r.transcription_accepted).skip_if_none());
  v(codec::field("transcript_only", r.transcript_only).skip_if_none());
  v(codec::field("ephemeral", r.ephemeral).skip_if_none());
  v(codec::field("original_captured_at", r.original_captured_at).skip_if_none());
  v(codec::field("date_source", r.date_source).skip_if_none());
  v(codec::field("last_synced_at", r.last_synced_at).skip_if_none());
  v(codec::field("sync_status", r.sync_status).skip_if_none());
  v(codec::field("why_captured", r.why_captured).skip_if_none());
  v(codec::field("people", r.people).skip_if_none());
  v(codec::field("latitude", r.latitude).skip_if_none());
  v(codec::field("longitude", r.longitude).skip_if_none());
  v(codec::field("locality", r.locality).skip_if_none());
  v(codec::field("country", r.country).skip_if_none());
  v(codec::field("location_name", r.location_name).skip_if_none());
  v(codec::field("no_location", r.no_location).skip_if_none());
  v(codec::field("utc_offset", r.utc_offset).skip_if_none());
  v(codec::field("live_video", r.live_video).skip_if_none());
  v(codec::field("origin", r.origin).skip_if_none());
  v(codec::field("origin_app", r.origin_app).skip_if_none());
  v(codec::field("received", r.received).skip_if_none());
  v(codec::field("albums", r.albums).skip_if_none());
  v(codec::field("triage_status", r.triage_status).skip_if_none());
  v(codec::field("triage_is_task", r.triage_is_task).skip_if_none());
  v(codec::field("triage_urgency", r.triage_urgency).skip_if_none());
  v(codec::field("triage_needs_claude", r.triage_needs_claude).skip_if_none());
  v(codec::field("triage_extracted_task", r.triage_extracted_task).skip_if_none());
  v(codec::field("triage_life_domains", r.triage_life_domains).skip_if_none());
  v(codec::field("triaged_at", r.triaged_at).skip_if_none());
  v(codec::field("triage_reminder_created", r.triage_reminder_created).skip_if_none());
  v(codec::field("ocr_text", r.ocr_text).skip_if_none());
  v(codec::field("device_make", r.device_make).skip_if_none());
  v(codec::field("device_model", r.device_model).skip_if_none());
  v(codec::field("transcription_elapsed_secs", r.transcription_elapsed_secs).skip_if_none());
}

// The YAML text of the record (what stands between the note's fence lines), ending in a line
// feed. Fails only when the YAML writer fails (a text that is not valid UTF-8).
Result<std::string> asset_frontmatter_to_yaml(const AssetFrontmatter& record);

// Reads the record from YAML text; errors name the failing key's path, line and column.
Result<AssetFrontmatter> asset_frontmatter_from_yaml(std::string_view text);

}  // namespace tavrin::models
