/*
 * Checks the order and the membership of the audio, visual, triage and failed queues, with rows
 * written by SQL and, in one test, with notes indexed through registry_upsert_item. Where a queue
 * also has positions, the test turns them back into a list and compares it with the queue itself,
 * so the two queries cannot drift apart unnoticed. Rows that belong elsewhere are mixed in to show
 * what each queue refuses. The last test removes the table to see that errors reach the caller.
 */
#include "services/registry_index/queries/work_queues.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/registry_index/queries/query_test_fixture.h"
#include "services/registry_index/store/item_writes.h"

namespace tavrin::services {
namespace {

using WorkQueuesTest = testing::IndexQueryTest;
using testing::paths_of;

// Turns a path-to-position map back into a list in queue order. Positions must run from 1 to the
// map's size; a duplicate or a gap leaves an empty string in some slot, so the comparison with the
// expected list fails too.
std::vector<std::string> by_position(const std::map<std::string, std::int64_t>& positions) {
  std::vector<std::string> out(positions.size());
  for (const auto& [path, pos] : positions) {
    EXPECT_GE(pos, 1);
    EXPECT_LE(pos, static_cast<std::int64_t>(out.size()));
    // EXPECT lets the test go on after a failure, so the range is checked again before it is used
    // as an index.
    if (pos >= 1 && pos <= static_cast<std::int64_t>(out.size())) out[pos - 1] = path;
  }
  return out;
}

TEST_F(WorkQueuesTest, AudioQueueOrder) {
  // Each rule has rows that would sort differently without it. v.md has the newest number but
  // stands last, as the remaining memos precede videos; app.md has no date but stands second
  // because it was app-recorded. The two tie rows share capture time 300 and differ in indexed_at,
  // where the later one goes first.
  exec(R"(INSERT INTO registry_items
      (file_path, item_type, audio_status, voice_source, captured_at, indexed_at) VALUES
    ('R/me/voice/app.md', 'voice_memo', 'pending', 'AppRecorded', NULL, '2024-01-01 00:00:00'),
    ('R/me/voice/app-new.md', 'voice_memo', 'pending', 'AppRecorded', 500, '2024-01-01 00:00:00'),
    ('R/me/Media/clip.md', 'video', 'pending', NULL, 100, '2024-01-01 00:00:00'),
    ('R/me/voice/old.md', 'voice_memo', 'pending', 'AppleVoiceMemos', 200, '2024-01-01 00:00:00'),
    ('R/me/voice/tie-early.md', 'voice_memo', 'pending', 'AppleVoiceMemos', 300, '2024-01-01 00:00:00'),
    ('R/me/voice/tie-late.md', 'voice_memo', 'pending', 'AppleVoiceMemos', 300, '2024-01-02 00:00:00'),
    ('R/me/videos/v.md', 'video', 'pending', NULL, 999, '2024-01-01 00:00:00'),
    ('R/me/voice/done.md', 'voice_memo', 'done', 'AppRecorded', 900, '2024-01-01 00:00:00'),
    ('R/me/photos/p.md', 'photo', 'pending', NULL, 900, '2024-01-01 00:00:00'),
    ('R/me/voice/text-time.md', 'voice_memo', 'pending', NULL, 'soon', '2024-01-01 00:00:00'),
    ('R/me/voice/imported.md', 'voice_memo', 'pending', 'CliImported', 50, '2024-01-01 00:00:00'),
    ('R/me/Media/dropped.md', 'voice_memo', 'pending', 'MediaFolder', 40, '2024-01-01 00:00:00'),
    ('R/me/voice/unsourced.md', 'voice_memo', 'pending', NULL, 30, '2024-01-01 00:00:00'))");
  auto queue = registry_pending_audio_items(index_, false);
  // The memo with a text capture time sorts among the dated ones but cannot be read: dropped.
  const std::vector<std::string> expected{
      "R/me/voice/app-new.md",   "R/me/voice/app.md",       "R/me/Media/clip.md", "R/me/Media/dropped.md",
      "R/me/voice/tie-late.md",  "R/me/voice/tie-early.md", "R/me/voice/old.md",  "R/me/voice/imported.md",
      "R/me/voice/unsourced.md", "R/me/videos/v.md"};
  EXPECT_EQ(paths_of(queue), expected);
  // A missing capture time is kept as empty and does not drop the item, unlike the text value.
  EXPECT_EQ((*queue)[1].captured_at, std::nullopt);
  EXPECT_EQ((*queue)[2].item_type, "video");
  EXPECT_EQ((*queue)[2].captured_at, 100);

  // Without the Voice Memos source: every video and every memo the service made, in the same
  // order; no memo that names no source.
  EXPECT_EQ(
      paths_of(registry_pending_audio_items(index_, true)),
      (std::vector<std::string>{"R/me/voice/app-new.md", "R/me/voice/app.md", "R/me/Media/clip.md",
                                "R/me/Media/dropped.md", "R/me/voice/imported.md", "R/me/videos/v.md"}));

  auto positions = registry_queue_positions(index_);
  ASSERT_TRUE(positions) << positions.error().to_string();
  auto audio = by_position(positions->audio);
  // The positions query reads every row, the unreadable one included.
  audio.erase(std::remove(audio.begin(), audio.end(), "R/me/voice/text-time.md"), audio.end());
  EXPECT_EQ(audio, expected);
  // Counting starts at 1, not 0.
  EXPECT_EQ(positions->audio.at("R/me/voice/app-new.md"), 1);
}

// Goes through real note files, so the indexing of voice_source is covered along with the queue
// order.
TEST_F(WorkQueuesTest, AppRecordedNoteComesFirst) {
  auto imported = dir_ / "Registry/me/voice/imported.md";
  auto recorded = dir_ / "Registry/me/voice/recorded.md";
  testing::write_file(imported,
                      "---\nstatus: pending\naudio_status: pending\nvoice_source: apple_voice_memos\n"
                      "captured_at: 2024-03-10T08:15:00Z\n---\n");
  // This note has no captured_at, so only its source can put it ahead of the dated import. The
  // note spells the source app_recorded, while the rows of the test above hold AppRecorded.
  testing::write_file(recorded,
                      "---\nstatus: pending\naudio_status: pending\nvoice_source: app_recorded\n---\n");
  // The import is indexed first, so plain insertion order would give the opposite result.
  for (const auto& note : {imported, recorded}) {
    auto written = registry_upsert_item(index_, note);
    ASSERT_TRUE(written) << written.error().to_string();
  }
  auto queue = registry_pending_audio_items(index_, false);
  EXPECT_EQ(paths_of(queue), (std::vector<std::string>{recorded.string(), imported.string()}));
  // 2024-03-10T08:15:00Z in epoch seconds: midnight is 1710028800, plus 29700 for 8 h 15 min.
  EXPECT_EQ((*queue)[1].captured_at, 1710058500);
}

TEST_F(WorkQueuesTest, VisualQueueHonoursRetryTime) {
  // Retry times are set relative to the database clock, so the test does not depend on the day it
  // runs. The folder is written MEDIA to show that its match ignores case.
  exec(R"(INSERT INTO registry_items (file_path, item_type, visual_status, captured_at, caption_retry_after)
    VALUES
    ('R/me/photos/future.md', 'photo', 'pending', 900, unixepoch() + 3600),
    ('R/me/photos/past.md', 'photo', 'pending', 100, unixepoch() - 10),
    ('R/me/MEDIA/m.md', 'video', 'pending', 50, NULL),
    ('R/me/photos/new.md', 'photo', 'pending', 200, NULL),
    ('R/me/photos/undated.md', 'photo', 'pending', NULL, NULL),
    ('R/me/photos/done.md', 'photo', 'done', 300, NULL),
    ('R/me/voice/memo.md', 'voice_memo', 'pending', 300, NULL))");
  // future.md is the newest but not yet due. m.md is older than the dated photos and leads because
  // of its folder, and the undated photo comes last.
  const std::vector<std::string> expected{"R/me/MEDIA/m.md", "R/me/photos/new.md", "R/me/photos/past.md",
                                          "R/me/photos/undated.md"};
  EXPECT_EQ(paths_of(registry_pending_visual_items(index_)), expected);
  auto positions = registry_queue_positions(index_);
  ASSERT_TRUE(positions);
  // No row sets audio_status, so even the voice memo and the video hold no place in the audio
  // queue.
  EXPECT_TRUE(positions->audio.empty());
  EXPECT_EQ(by_position(positions->visual), expected);

  // Once the retry time has passed the item is due again.
  exec("UPDATE registry_items SET caption_retry_after = unixepoch() - 1 WHERE file_path LIKE '%future%'");
  // future.md now enters with capture time 900, yet it takes second place: the media folder still
  // outranks the newest date.
  EXPECT_EQ(paths_of(registry_pending_visual_items(index_)).front(), "R/me/MEDIA/m.md");
  EXPECT_EQ(paths_of(registry_pending_visual_items(index_))[1], "R/me/photos/future.md");
}

TEST_F(WorkQueuesTest, TriageAndFailedItems) {
  // The time entry has both statuses done and the newest date, so it would head the triage list if
  // its type were not refused.
  exec(R"(INSERT INTO registry_items
      (file_path, item_type, audio_status, visual_status, triage_status, captured_at) VALUES
    ('captioned.md', 'photo', NULL, 'done', NULL, 100),
    ('triaged.md', 'photo', NULL, 'done', 'done', 200),
    ('memo.md', 'voice_memo', 'done', NULL, NULL, 300),
    ('waiting.md', 'photo', NULL, 'pending', NULL, 400),
    ('t.json#entry-0', 'time_entry', 'done', 'done', NULL, 500),
    ('failed-memo.md', 'voice_memo', 'failed', NULL, NULL, 10),
    ('failed-video.md', 'video', 'failed', 'failed', NULL, 20),
    ('failed-photo.md', 'photo', 'failed', 'failed', NULL, 30))");
  auto triage = registry_pending_triage_items(index_);
  ASSERT_TRUE(triage);
  // A finished caption or a finished transcription is enough by itself; triaged.md drops out
  // because its triage_status is set.
  EXPECT_EQ(*triage, (std::vector<std::string>{"memo.md", "captioned.md"}));
  // failed-photo.md has a failed audio_status too, but a photo has no place in the audio list. The
  // failed video appears in both lists.
  EXPECT_EQ(paths_of(registry_failed_audio_items(index_)),
            (std::vector<std::string>{"failed-video.md", "failed-memo.md"}));
  auto visual = registry_failed_visual_items(index_);
  EXPECT_EQ(paths_of(visual), (std::vector<std::string>{"failed-photo.md", "failed-video.md"}));
  EXPECT_EQ((*visual)[1].item_type, "video");
}

TEST_F(WorkQueuesTest, SqliteErrorsAreReturned) {
  exec("DROP TABLE registry_items");
  EXPECT_FALSE(registry_pending_audio_items(index_, false));
  EXPECT_FALSE(registry_pending_visual_items(index_));
  EXPECT_FALSE(registry_pending_triage_items(index_));
  EXPECT_FALSE(registry_failed_audio_items(index_));
  auto positions = registry_queue_positions(index_);
  // Must stop the test on success, because the next line reads the error.
  ASSERT_FALSE(positions);
  // SQLite's own message arrives without added text.
  EXPECT_EQ(positions.error().to_string(), "no such table: registry_items");
}

}  // namespace
}  // namespace tavrin::services
