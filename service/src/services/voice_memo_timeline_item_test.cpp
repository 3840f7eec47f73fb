/*
 * Checks how a voice-memo note becomes a timeline item by writing real notes into a temporary
 * vault and passing their paths to `voice_memo_timeline_item`. The tests share a fixture whose
 * `note` saves the text and returns the path to read. Between them they pin the values of a full
 * note, the defaults of a sparse one, the inputs that yield no item, the way ids come from file
 * names, and the exact JSON text.
 */
#include "services/voice_memo_timeline_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "codec/json_write.h"
#include "services/vault_layout/vault_structure_test_util.h"
#include "time/scoped_tz.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

class VoiceMemoItem : public ::testing::Test {
 protected:
  fs::path note(const std::string& name, const std::string& text) {
    dir_.write(name, text);
    return dir_ / name;
  }
  testing::TempVault dir_;
  // Pins the zone while a test runs, so an expected date cannot shift with the zone of the
  // machine.
  timefmt::ScopedTz tz_{"UTC"};
};

TEST_F(VoiceMemoItem, FullNote) {
  // The audio must really exist: an `app_recorded` source is looked up on disk, and
  // `is_accessible` is expected to be true below. The temporary stream closes at the end of its
  // statement, before the note is read.
  std::string audio = (dir_ / "memo.m4a").string();
  std::ofstream(audio) << "a";
  auto path = note("2024-03-01 walk.md",
                   "---\n"
                   "status: done\n"
                   "audio_status: not_applicable\n"
                   "source_file: " +
                       audio +
                       "\n"
                       "source_file_xxhash: abc123\n"
                       "transcription: Buy milk\n"
                       "transcription_language: en\n"
                       "language_override: fi\n"
                       "transcription_error: none really\n"
                       "review_status: auto_reviewed\n"
                       "reviewed_at: 2024-03-02T10:00:00.5Z\n"
                       "intent: reminder\n"
                       "intent_notes: weekly\n"
                       "life_domains: [home, money]\n"
                       "voice_source: app_recorded\n"
                       "transcript_only: true\n"
                       "why_captured: idea\n"
                       "transcription_elapsed_secs: 1.5\n"
                       "captured_at: 2024-03-01T09:30:00+00:00\n"
                       "---\n\nBody text\n");
  auto item = voice_memo_timeline_item(path);
  ASSERT_TRUE(item);
  // The id is "voice-memo-" plus the file name without ".md"; the space in the name is kept.
  EXPECT_EQ(item->id, "voice-memo-2024-03-01 walk");
  EXPECT_EQ(item->type, "voice_memo");
  EXPECT_EQ(item->date, "2024-03-01");
  // 2024-03-01 09:30:00 UTC is 1709285400 seconds after the epoch, and the item counts
  // milliseconds.
  EXPECT_EQ(item->timestamp, 1709285400000);
  EXPECT_EQ(item->title, "Voice Memo");
  EXPECT_EQ(item->transcription, "Buy milk");
  EXPECT_EQ(item->file_path, path.string());
  EXPECT_TRUE(item->processed);
  EXPECT_EQ(item->status, "done");
  EXPECT_EQ(item->transcription_error, "none really");
  EXPECT_EQ(item->media_type, "audio");
  // Enum words lose their underscores on the way to the item: `not_applicable` becomes
  // "notapplicable", and the review status and voice source below change the same way. Free text
  // such as `intent` passes unchanged.
  EXPECT_EQ(item->audio_status, "notapplicable");
  EXPECT_EQ(item->review_status, "autoreviewed");
  // The time is rewritten, not copied: ".5" is padded to ".500" and "Z" becomes "+00:00".
  EXPECT_EQ(item->reviewed_at, "2024-03-02T10:00:00.500+00:00");
  EXPECT_EQ(item->intent, "reminder");
  EXPECT_EQ(item->intent_notes, "weekly");
  EXPECT_EQ(item->life_domains, (std::vector<std::string>{"home", "money"}));
  EXPECT_TRUE(item->is_from_current_identity);
  EXPECT_TRUE(item->is_accessible);
  EXPECT_EQ(item->source_file, audio);
  EXPECT_EQ(item->voice_source, "apprecorded");
  EXPECT_EQ(item->source_file_xxhash, "abc123");
  EXPECT_EQ(item->transcript_only, true);
  EXPECT_EQ(item->why_captured, "idea");
  EXPECT_EQ(item->transcription_language, "en");
  EXPECT_EQ(item->language_override, "fi");
  EXPECT_EQ(item->transcription_elapsed_secs, 1.5);
  // Fields the note gives no value for stay none rather than becoming empty strings.
  for (const auto& absent : {item->description, item->photo_uuid, item->caption, item->caption_error,
                             item->visual_status, item->detected_origin, item->original_filename,
                             item->identity_id, item->identity_name, item->location_name, item->locality})
    EXPECT_EQ(absent, std::nullopt);
  EXPECT_EQ(item->is_favorite, std::nullopt);
  EXPECT_EQ(item->people, std::nullopt);
}

TEST_F(VoiceMemoItem, StatusesSourcesAndWords) {
  struct Case {
    const char* name;
    std::string frontmatter;
    std::string status;
    bool processed;
    bool accessible;
    std::optional<std::string> extra;  // the voice_source or audio_status text
  };
  // A `failed` note is shown as "pending", so the item's status alone does not tell the two apart.
  // The four cases with a missing audio file differ only in `voice_source`: the file is looked for
  // with `app_recorded` and `documents_folder`, but not with `apple_voice_memos` or when no source
  // is given.
  const Case cases[] = {
      {"failed reads as pending", "status: failed\n", "pending", false, true, std::nullopt},
      {"pending", "status: pending\n", "pending", false, true, std::nullopt},
      {"processing", "status: processing\n", "processing", false, true, std::nullopt},
      {"app recording whose file is gone",
       "status: pending\nvoice_source: app_recorded\nsource_file: /nonexistent/a.m4a\n", "pending", false,
       false, "apprecorded"},
      {"Voice Memos recording is never checked",
       "status: pending\nvoice_source: apple_voice_memos\nsource_file: /nonexistent/a.m4a\n", "pending",
       false, true, "applevoicememos"},
      {"source file without a source", "status: pending\nsource_file: /nonexistent/a.m4a\n", "pending", false,
       true, std::nullopt},
      {"legacy folder", "status: pending\nvoice_source: documents_folder\nsource_file: /nonexistent/a.m4a\n",
       "pending", false, false, "legacydocumentsfolder"},
  };
  // The cases reuse one file name, so each note has to be read before the next one replaces it.
  for (const auto& c : cases) {
    auto item = voice_memo_timeline_item(note("n.md", "---\n" + c.frontmatter + "---\n"));
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(item->status, c.status) << c.name;
    EXPECT_EQ(item->processed, c.processed) << c.name;
    EXPECT_EQ(item->is_accessible, c.accessible) << c.name;
    EXPECT_EQ(item->voice_source, c.extra) << c.name;
    // None of these notes has `captured_at`; the item is still made, with an empty date and a zero
    // timestamp.
    EXPECT_EQ(item->date, "") << c.name;
    EXPECT_EQ(item->timestamp, 0) << c.name;
  }
}

TEST_F(VoiceMemoItem, BodyTranscriptDoesNotReachTheItem) {
  auto item =
      voice_memo_timeline_item(note("b.md", "---\nstatus: done\n---\n\n## Transcript\n\nSpoken words\n"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->transcription, std::nullopt);
}

TEST_F(VoiceMemoItem, NotesThatGiveNothing) {
  EXPECT_FALSE(voice_memo_timeline_item(note("plain.md", "no frontmatter here\n")));
  // `status` is required: frontmatter that holds only `audio_status` yields no item.
  EXPECT_FALSE(voice_memo_timeline_item(note("nostatus.md", "---\naudio_status: done\n---\n")));
  EXPECT_FALSE(
      voice_memo_timeline_item(note("badutf8.md", "---\nstatus: done\nwhy_captured: \xFF\xFE\n---\n")));
  EXPECT_FALSE(voice_memo_timeline_item(dir_ / "missing.md"));
  // The vault folder itself is a path that exists but has no text to read.
  EXPECT_FALSE(voice_memo_timeline_item(dir_.path()));
  // A FIFO is not waited on.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.md").c_str(), 0600), 0);
  // Nothing opens the other end of the pipe, so a reader that opened it in blocking mode would
  // hang the test here instead of failing it.
  EXPECT_FALSE(voice_memo_timeline_item(dir_ / "pipe.md"));
}

TEST_F(VoiceMemoItem, IdsFromFileNames) {
  struct Case {
    std::string name;
    std::string id;
  };
  // Only the last extension is dropped, so "a.b.md" keeps "a.b", and a name without an extension
  // is used whole. A name that is not valid UTF-8 gives the fixed id "voice-memo-unknown", which
  // two such notes would share.
  const Case cases[] = {
      {"memo.md", "voice-memo-memo"},
      {"a.b.md", "voice-memo-a.b"},
      {"noext", "voice-memo-noext"},
      {"bad\xFFname.md", "voice-memo-unknown"},
  };
  for (const auto& c : cases) {
    auto item = voice_memo_timeline_item(note(c.name, "---\nstatus: pending\n---\n"));
    ASSERT_TRUE(item) << c.name;
    EXPECT_EQ(item->id, c.id);
  }
  auto item = voice_memo_timeline_item(note("bad\xFFname.md", "---\nstatus: pending\n---\n"));
  ASSERT_TRUE(item);
  // The single byte FF becomes the three bytes EF BF BD (U+FFFD), so this text no longer spells
  // the name of the file on disk.
  EXPECT_EQ(item->file_path, (dir_ / "bad\xEF\xBF\xBDname.md").string()) << "invalid bytes are replaced";
}

TEST_F(VoiceMemoItem, JsonFormLeavesOutAbsentTrailingFields) {
  auto item =
      voice_memo_timeline_item(note("j.md", "---\nstatus: done\ncaptured_at: 2024-03-01T09:30:00Z\n---\n"));
  ASSERT_TRUE(item);
  // The whole text is compared, so key order counts too. Absent fields up to `audio_status` are
  // written as null, while later ones such as `review_status` and `intent` are left out. The path
  // is pasted in unescaped, which relies on the temporary folder's name needing no JSON escapes.
  EXPECT_EQ(codec::to_json_text(*item),
            R"({"id":"voice-memo-j","type":"voice_memo","date":"2024-03-01","timestamp":1709285400000,)"
            R"("title":"Voice Memo","description":null,"transcription":null,"file_path":")" +
                (dir_ / "j.md").string() +
                R"(","processed":true,"status":"done","photo_uuid":null,"caption":null,"caption_error":null,)"
                R"("transcription_error":null,"media_type":"audio","visual_status":null,"audio_status":null,)"
                R"("is_from_current_identity":true,"is_accessible":true})");
}

}  // namespace
}  // namespace tavrin::services
