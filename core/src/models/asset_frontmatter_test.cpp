/*
 * Pins the YAML form of the asset record in both directions: records built in C++ are written,
 * compared with exact text and read back to an equal record, and hand-written texts are read for
 * their values or their error messages. One record with every key set serves the full round trip,
 * and a small line scanner lists the keys that were written. The other tests use short cases, each
 * on a fresh record or text, so they share no state. Expected texts are exact, so a change in
 * quoting, key order or error wording shows up here.
 */
#include "models/asset_frontmatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace tavrin::models {
namespace {

// Seconds count from 1970 in UTC: 1714557600 is 2024-05-01T10:00:00Z. The fraction is passed in
// nanoseconds, so 500'000'000 is half a second.
AssetTime at(std::int64_t secs, std::uint32_t nanos = 0) {
  return AssetTime{secs, nanos};
}

// Sets each of the 80 keys, because a key left unset is not written and the round trip would then
// say nothing about it. A new key has to be given a value here, and the count and positions in the
// test below adjusted. Many of the values would be misread if written without care: they look like
// a null, a number, a comment or a list.
AssetFrontmatter full_record() {
  AssetFrontmatter r;
  r.status = AssetStatus::Done;
  r.visual_status = VisualStatus::NotApplicable;
  r.audio_status = AudioStatus::Cancelled;
  r.source_file = "/media/voice/2024-05-01 memo.m4a";
  r.source_file_xxhash = "0123456789abcdef";
  r.photo_uuid = "12345";
  r.local_identifier = "A1B2/L0/001";
  r.cloud_identifier = "cloud:xyz";
  r.media_type = "audio";
  r.transcribed_at = at(1714557600);
  r.captioned_at = at(1714557600, 500'000'000);
  r.duration_secs = 12;
  r.caption = "";
  r.transcription = "First line.\nSecond line: with a colon.\n";
  r.caption_model = "llava:13b";
  r.transcription_language = "sv";
  r.transcription_translated = false;
  // Unquoted, this would read back as an absent value; the same goes for the `~` in source_clip.
  r.language_override = "null";
  r.caption_error = "timeout # after 30s";
  r.caption_retry_after = at(1714557600, 1000);
  r.transcription_error = "- not a list";
  r.transcription_partial = true;
  r.transcription_coverage_secs = 0.00125;
  r.error = "true";
  r.lock = "speech:4242:2024-05-01T10:00:00Z";
  r.md_created_at = "2024-05-01T10:00:00";
  r.captured_at = "2024-05-01T12:00:00+02:00";
  r.review_status = ReviewStatus::AutoReviewed;
  r.reviewed_at = at(-1, 1);
  // The lowest 32-bit value, written as a subtraction because 2147483648 does not fit in a 32-bit
  // int and the minus sign is applied only after the literal has its type.
  r.source_type = -2147483647 - 1;
  r.detected_origin = DetectedOrigin::Unknown;
  r.original_filename = "IMG_0001.HEIC";
  r.intent = AssetIntent::Archive;
  r.intent_notes = "  leading blanks";
  r.life_domains = std::vector<std::string>{"family", "0123", ""};
  r.photo_modification_date = "2024-05-02";
  r.voice_source = VoiceSource::LegacyDocumentsFolder;
  r.title = "Zoë — 東京 ✓";
  r.source_clip = "~";
  r.is_review_memo = false;
  r.visible_life_assets =
      std::vector<VisibleLifeAssetItem>{{"a1", "Notes/a.md", "photo", "2024-05-01", "42"}};
  r.identity = "me";
  r.registry_source = "icloud";
  r.registry_provider = "photos";
  r.account_id = "1e5";
  r.is_favorite = true;
  r.is_hidden = false;
  r.transcription_accepted = true;
  r.transcript_only = false;
  r.ephemeral = true;
  r.original_captured_at = "2024-04-30";
  r.date_source = DateSource::Synced;
  // 2100-01-01T00:00:00Z, beyond 2147483647, so the seconds cannot pass through a signed 32-bit
  // number.
  r.last_synced_at = at(4102444800);
  r.sync_status = SyncStatus::PendingInbound;
  r.why_captured = "it's \"quoted\"";
  // An empty list is a value of its own, written as `people: []`; it must not come back as an
  // absent one.
  r.people = std::vector<std::string>{};
  r.latitude = 59.3293;
  r.longitude = -0.0001;
  r.locality = "Stockholm";
  r.country = "Sweden";
  r.location_name = "Gamla stan";
  r.no_location = false;
  // The lowest 64-bit value has no positive counterpart, so code that handles the digits first and
  // the sign afterwards in the same type would overflow.
  r.utc_offset = std::numeric_limits<std::int64_t>::min();
  r.live_video = "IMG_0001.MOV";
  r.origin = "camera";
  r.origin_app = "com.apple.camera";
  r.received = false;
  r.albums = std::vector<std::string>{"Trips", "Trips"};
  r.triage_status = TriageStatus::Failed;
  r.triage_is_task = true;
  r.triage_urgency = "soon";
  r.triage_needs_claude = false;
  // YAML turns a raw CRLF inside a value into a single newline, so the carriage return survives
  // only as an escape in double quotes.
  r.triage_extracted_task = "call\r\nthe bank";
  r.triage_life_domains = std::vector<std::string>{"money"};
  r.triaged_at = at(1714557600, 123456789);
  r.triage_reminder_created = true;
  r.ocr_text = std::string(500, 'x');
  r.device_make = "Apple";
  r.device_model = "iPhone 15";
  r.transcription_elapsed_secs = 1e16;
  return r;
}

// Finds keys by layout alone: in the written form a key of the record starts in the first column,
// list entries start with `-`, and the further lines of an item or a block text are indented. It
// fits this writer's layout, not YAML in general: a quoted key, for one, would keep its quotes.
std::vector<std::string> top_level_keys(const std::string& yaml) {
  std::vector<std::string> keys;
  std::istringstream in(yaml);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ' ' || line[0] == '-') continue;
    keys.push_back(line.substr(0, line.find(':')));
  }
  return keys;
}

TEST(AssetFrontmatterTest, AllEightyKeysWriteInOrderAndReadBackEqual) {
  const auto record = full_record();
  auto yaml = asset_frontmatter_to_yaml(record);
  ASSERT_TRUE(yaml) << yaml.error().to_string();
  auto keys = top_level_keys(*yaml);
  ASSERT_EQ(keys.size(), 80u) << *yaml;
  EXPECT_EQ(keys.front(), "status");
  EXPECT_EQ(keys[9], "transcribed_at");
  EXPECT_EQ(keys[40], "visible_life_assets");
  EXPECT_EQ(keys.back(), "transcription_elapsed_secs");
  auto back = asset_frontmatter_from_yaml(*yaml);
  ASSERT_TRUE(back) << back.error().to_string() << "\n" << *yaml;
  EXPECT_EQ(*back, record);
  EXPECT_EQ(*asset_frontmatter_to_yaml(*back), *yaml);
}

// Each case changes a default record, whose status is pending, and checks the written text and the
// way back. Text that looks like a number or a null is quoted, while a date in a text field stays
// plain. A fraction of a second takes 3, 6 or 9 digits, the fewest that hold it: half a second
// gives `.500`, 1000 ns gives `.000001` and 7 ns gives `.000000007`.
TEST(AssetFrontmatterTest, ValueForms) {
  struct Case {
    const char* name;
    void (*set)(AssetFrontmatter&);
    const char* yaml;
  } cases[] = {
      {"status only", [](AssetFrontmatter&) {}, "status: pending\n"},
      {"four-line example",
       [](AssetFrontmatter& r) {
         r.status = AssetStatus::Done, r.audio_status = AudioStatus::Done;
         r.people = std::vector<std::string>{"Kim"};
       },
       "status: done\naudio_status: done\npeople:\n- Kim\n"},
      {"empty caption", [](AssetFrontmatter& r) { r.caption = ""; }, "status: pending\ncaption: ''\n"},
      {"numeric uuid", [](AssetFrontmatter& r) { r.photo_uuid = "12345"; },
       "status: pending\nphoto_uuid: '12345'\n"},
      {"null caption", [](AssetFrontmatter& r) { r.caption = "null"; }, "status: pending\ncaption: 'null'\n"},
      {"two-line transcript", [](AssetFrontmatter& r) { r.transcription = "one\ntwo"; },
       "status: pending\ntranscription: |-\n  one\n  two\n"},
      {"empty people", [](AssetFrontmatter& r) { r.people = std::vector<std::string>{}; },
       "status: pending\npeople: []\n"},
      {"whole float", [](AssetFrontmatter& r) { r.duration_secs = 12; },
       "status: pending\nduration_secs: 12.0\n"},
      {"whole second", [](AssetFrontmatter& r) { r.transcribed_at = at(1714557600); },
       "status: pending\ntranscribed_at: 2024-05-01T10:00:00Z\n"},
      {"half second", [](AssetFrontmatter& r) { r.transcribed_at = at(1714557600, 500'000'000); },
       "status: pending\ntranscribed_at: 2024-05-01T10:00:00.500Z\n"},
      {"one microsecond", [](AssetFrontmatter& r) { r.transcribed_at = at(1714557600, 1000); },
       "status: pending\ntranscribed_at: 2024-05-01T10:00:00.000001Z\n"},
      {"nanoseconds", [](AssetFrontmatter& r) { r.transcribed_at = at(1714557600, 7); },
       "status: pending\ntranscribed_at: 2024-05-01T10:00:00.000000007Z\n"},
      {"legacy voice source",
       [](AssetFrontmatter& r) { r.voice_source = VoiceSource::LegacyDocumentsFolder; },
       "status: pending\nvoice_source: documents_folder\n"},
      {"visible life asset",
       [](AssetFrontmatter& r) {
         r.visible_life_assets =
             std::vector<VisibleLifeAssetItem>{{"r", "f.md", "photo", "2024-05-01", "42"}};
       },
       "status: pending\nvisible_life_assets:\n- ref_label: r\n  file_path: f.md\n  asset_type: photo\n"
       "  date: 2024-05-01\n  title: '42'\n"},
      {"enum scalars",
       [](AssetFrontmatter& r) {
         // Set in another order than they are written: the text follows the record's order, with
         // audio_status before detected_origin and intent.
         r.intent = AssetIntent::Task;
         r.audio_status = AudioStatus::NotApplicable;
         r.detected_origin = DetectedOrigin::Unknown;
       },
       "status: pending\naudio_status: not_applicable\ndetected_origin: unknown\nintent: task\n"},
      {"two items, one empty",
       [](AssetFrontmatter& r) {
         // The item's five keys are written even when empty, since an item that lacks one, such as
         // `title`, is an error on reading.
         r.visible_life_assets =
             std::vector<VisibleLifeAssetItem>{{}, {"b", "g.md", "video", "2024-05-02", "Sea"}};
       },
       "status: pending\nvisible_life_assets:\n- ref_label: ''\n  file_path: ''\n  asset_type: ''\n  date: "
       "''\n"
       "  title: ''\n- ref_label: b\n  file_path: g.md\n  asset_type: video\n  date: 2024-05-02\n  title: "
       "Sea\n"},
  };
  for (const auto& c : cases) {
    AssetFrontmatter r;
    c.set(r);
    auto yaml = asset_frontmatter_to_yaml(r);
    ASSERT_TRUE(yaml) << c.name;
    EXPECT_EQ(*yaml, c.yaml) << c.name;
    auto back = asset_frontmatter_from_yaml(*yaml);
    ASSERT_TRUE(back) << c.name << ": " << back.error().to_string();
    EXPECT_EQ(*back, r) << c.name;
  }
  // NaN is unequal to itself, so a record holding it would fail the equality check in the loop and
  // is tested apart.
  AssetFrontmatter nan_record;
  nan_record.duration_secs = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(*asset_frontmatter_to_yaml(nan_record), "status: pending\nduration_secs: .nan\n");
  EXPECT_TRUE(std::isnan(*asset_frontmatter_from_yaml("status: done\nduration_secs: .NaN\n")->duration_secs));
}

TEST(AssetFrontmatterTest, ReadingForms) {
  // A failed read is recorded and then replaced by a default record, so the later lines still run.
  auto read = [](const char* text) {
    auto r = asset_frontmatter_from_yaml(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().to_string());
    return r.value_or(AssetFrontmatter{});
  };
  // 12:00 at +02:00 is 10:00 UTC, which is second 1714557600. A blank may stand for the `T`, and
  // the offset is not kept: writing gives the time in UTC.
  EXPECT_EQ(read("status: done\ntranscribed_at: 2024-05-01 12:00:00+02:00\n").transcribed_at, at(1714557600));
  EXPECT_EQ(*asset_frontmatter_to_yaml(read("status: done\ntranscribed_at: 2024-05-01 12:00:00+02:00\n")),
            "status: done\ntranscribed_at: 2024-05-01T10:00:00Z\n");
  // A null in any of these spellings, or nothing after the colon, equals leaving the key out, for
  // text, enums and lists alike; the key is then not written again. In quotes the same word is a
  // value: `'~'` is text, and `'null'` for sync_status is refused in ReadingErrors.
  for (const char* absent : {"caption: ~", "caption: null", "caption:", "sync_status: ~", "sync_status: null",
                             "sync_status:", "visual_status: NULL", "people: Null"}) {
    auto r = read((std::string("status: done\n") + absent + "\n").c_str());
    AssetFrontmatter done;
    done.status = AssetStatus::Done;
    EXPECT_EQ(r, done) << absent;
    EXPECT_EQ(*asset_frontmatter_to_yaml(r), "status: done\n") << absent;
  }
  EXPECT_EQ(read("status: done\ncaption: '~'\n").caption, "~");
  EXPECT_EQ(read("status: done\ncaption: true\n").caption, "true");
  EXPECT_EQ(read("status: done\ncaptured_at: 2024-05-01\n").captured_at, "2024-05-01");
  EXPECT_EQ(read("status: done\nphoto_uuid: 12345\n").photo_uuid, "12345");
  EXPECT_EQ(read("status: done\nis_favorite: True\n").is_favorite, true);
  EXPECT_EQ(read("status: done\nutc_offset: -3600\n").utc_offset, -3600);
  EXPECT_EQ(read("status: done\naudio_status: cancelled\n").audio_status, AudioStatus::Cancelled);
  EXPECT_EQ(read("status: done\nvisual_status: not_applicable\n").visual_status, VisualStatus::NotApplicable);
  EXPECT_EQ(read("status: done\ntriage_status: done\n").triage_status, TriageStatus::Done);
  EXPECT_EQ(read("status: done\ndetected_origin: unknown\n").detected_origin, DetectedOrigin::Unknown);
  EXPECT_EQ(read("status: done\nvoice_source: documents_folder\n").voice_source,
            VoiceSource::LegacyDocumentsFolder);
  auto quoted = read("status: done\nreview_status: \"reviewed\"\n");
  EXPECT_EQ(quoted.review_status, ReviewStatus::Reviewed);
  EXPECT_EQ(*asset_frontmatter_to_yaml(quoted), "status: done\nreview_status: reviewed\n");
  // Keys unknown to the record are skipped with all they hold, and status need not come first.
  auto skipped = read("extra:\n  nested: {a: [1, 2]}\nstatus: failed\nlocality: Oslo\n");
  EXPECT_EQ(skipped.status, AssetStatus::Failed);
  EXPECT_EQ(skipped.locality, "Oslo");
  auto any_order = read(
      "status: done\nvisible_life_assets:\n- title: 42\n  date: 2024-05-01\n  asset_type: photo\n"
      "  file_path: a.md\n  ref_label: r\n  note: dropped\n");
  EXPECT_EQ(*asset_frontmatter_to_yaml(any_order),
            "status: done\nvisible_life_assets:\n- ref_label: r\n  file_path: a.md\n  asset_type: photo\n"
            "  date: 2024-05-01\n  title: '42'\n");
}

TEST(AssetFrontmatterTest, ReadingErrors) {
  // The case of the letters counts, and status has no absent form, so `~` and an empty value are
  // refused as unknown variants.
  const std::string statuses = "expected one of `pending`, `processing`, `done`, `failed`";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "missing field `status`"},
      {"caption: x\n", "missing field `status`"},
      {"status: done\ncaption: a\ncaption: a\n", "duplicate field `caption`"},
      {"status: Done\n", "status: unknown variant `Done`, " + statuses + " at line 1 column 9"},
      {"status: Pending\n", "status: unknown variant `Pending`, " + statuses + " at line 1 column 9"},
      {"status: cancelled\n", "status: unknown variant `cancelled`, " + statuses + " at line 1 column 9"},
      {"status:\n", "status: unknown variant ``, " + statuses + " at line 1 column 8"},
      {"status: ~\n", "status: unknown variant `~`, " + statuses + " at line 1 column 9"},
      {"status: done\nvisual_status: cancelled\n",
       "visual_status: unknown variant `cancelled`, expected one of `pending`, `processing`, `done`, "
       "`failed`, "
       "`not_applicable` at line 2 column 16"},
      {"status: done\ntriage_status: processing\n",
       "triage_status: unknown variant `processing`, expected one of `pending`, `done`, `failed` at line 2 "
       "column 16"},
      {"status: done\ntriage_status: not_applicable\n",
       "triage_status: unknown variant `not_applicable`, expected one of `pending`, `done`, `failed` at line "
       "2 column 16"},
      {"status: done\ndetected_origin: scanner\n",
       "detected_origin: unknown variant `scanner`, expected one of `camera`, `screenshot`, `whatsapp`, "
       "`messages`, "
       "`airdrop`, `cloud_shared`, `photo_stream`, `unknown` at line 2 column 18"},
      {"status: done\nsync_status: 'null'\n",
       "sync_status: unknown variant `null`, expected one of `synced`, `pending_outbound`, "
       "`pending_inbound`, "
       "`conflict`, `failed` at line 2 column 14"},
      {"status: done\nis_favorite: yes\n",
       "is_favorite: invalid type: string \"yes\", expected a boolean at line 2 column 14"},
      {"status: done\nsource_type: 2147483648\n",
       "source_type: invalid value: integer `2147483648`, expected i32 at line 2 column 14"},
      {"status: done\ntranscribed_at: 2024-05-01\n",
       "transcribed_at: premature end of input at line 2 column 17"},
      {"status: done\ntranscribed_at: yesterday\n",
       "transcribed_at: input contains invalid characters at line 2 column 17"},
      {"status: done\npeople: Kim\n",
       "people: invalid type: string \"Kim\", expected a sequence at line 2 column 9"},
      {"status: done\npeople:\n- a\n- b\n- [c]\n",
       "people[2]: invalid type: sequence, expected a string at line 5 column 3"},
      {"status: done\nvisible_life_assets:\n- ref_label: r\n  file_path: f\n  asset_type: t\n  date: d\n",
       "visible_life_assets[0]: missing field `title` at line 3 column 3"},
      {"status: done\nvisible_life_assets:\n- file_path: f\n  asset_type: t\n  date: d\n",
       "visible_life_assets[0]: missing field `ref_label` at line 3 column 3"},
      {"status: done\nvisible_life_assets:\n- date: a\n  date: b\n",
       "visible_life_assets[0]: duplicate field `date` at line 3 column 3"},
      {"status: done\nvisible_life_assets:\n- just text\n",
       "visible_life_assets[0]: invalid type: string \"just text\", expected struct VisibleLifeAssetItem at "
       "line 3 column 3"},
      {"status: done\nvisible_life_assets:\n-\n",
       "visible_life_assets[0]: missing field `ref_label` at line 3 column 2"},
      {"- status: done\n", "invalid type: sequence, expected struct AssetFrontmatter"},
  };
  for (const auto& c : cases) {
    auto r = asset_frontmatter_from_yaml(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tavrin::models
