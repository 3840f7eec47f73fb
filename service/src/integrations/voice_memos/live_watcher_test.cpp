/*
 * These tests fix the rules for cutting a growing recording into chunks. The watcher's last_offset
 * marks how far the text reaches, plan_chunk proposes a span from just before it to the current
 * duration, and only commit_chunk moves the offset on. A planned span that is not committed is
 * therefore planned again. The remaining tests cover joining the transcript, which fields a reset
 * clears, and a duration estimated from file size.
 */
#include "integrations/voice_memos/live_watcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::voice_memos {
namespace {

TEST(LiveWatcherTest, ChunkCoversEverythingThatAccumulated) {
  struct Case {
    double last_offset;
    double duration;
    double start;
    double length;
  };
  // The start is the offset less 1 s of overlap, never below 0, and the length runs from there to
  // the full duration. For offset 12.25 and duration 17.75 that gives start 11.25 and length 17.75
  // - 11.25 = 6.5.
  const Case cases[] = {
      {0, 5, 0, 5},  // exactly enough
      {0, 6, 0, 6},  // the start clamps to 0
      {0.5, 5.5, 0, 5.5},
      {6, 12, 5, 7},   // the second above 11 s is cut too
      {6, 30, 5, 25},  // a long pause in the polls loses nothing
      {12.25, 17.75, 11.25, 6.5},
  };
  for (const auto& c : cases) {
    LiveWatcher w;
    w.last_offset = c.last_offset;
    auto span = plan_chunk(w, c.duration);
    // The assertion has to stop the test here, because the lines below dereference the span.
    ASSERT_TRUE(span) << c.last_offset << " " << c.duration;
    EXPECT_DOUBLE_EQ(span->start, c.start) << c.last_offset << " " << c.duration;
    EXPECT_DOUBLE_EQ(span->length, c.length) << c.last_offset << " " << c.duration;
    EXPECT_DOUBLE_EQ(span->end, c.duration);
    EXPECT_TRUE(has_new_chunk_available(w, c.duration));
  }
}

TEST(LiveWatcherTest, TooLittleNewAudioIsRefused) {
  LiveWatcher w;
  w.last_offset = 6;
  // The 5 s minimum counts only audio after the offset, without the overlap: 10.9 - 6 = 4.9 is
  // refused, although a chunk starting at 5 would be 5.9 s long.
  EXPECT_FALSE(has_new_chunk_available(w, 10.9));
  EXPECT_EQ(plan_chunk(w, 10.9).error().to_string(), "Not enough audio: 4.9s available, need 5.0s");
  // A duration behind the offset is refused as well, and the message keeps the sign: 3 - 6 = -3.0.
  EXPECT_EQ(plan_chunk(w, 3).error().to_string(), "Not enough audio: -3.0s available, need 5.0s");
}

// Polls measuring 6, 8, ... 20 s, where the chunk cut at 12 s fails to transcribe: the offset
// moves only with text, so the next chunk takes those seconds again and the pieces leave no gap.
TEST(LiveWatcherTest, FailedChunkIsTakenAgainAndPiecesLeaveNoGap) {
  LiveWatcher w;
  std::vector<ChunkSpan> transcribed;
  // Chunks are planned at 6, 12, 14 and 20 s. The polls at 8 and 10 s have only 2 and 4 s beyond
  // offset 6, and those at 16 and 18 s have 2 and 4 s beyond offset 14.
  for (double duration = 6; duration <= 20; duration += 2) {
    if (!has_new_chunk_available(w, duration)) continue;
    auto span = plan_chunk(w, duration);
    ASSERT_TRUE(span);
    // Skipping the commit leaves the offset at 6, so the poll at 14 s plans from 5 again.
    // Comparing doubles with == is exact here, as the loop steps through whole numbers.
    if (duration == 12) continue;  // the engine failed this one
    commit_chunk(w, LiveChunk{"c.wav", w.last_offset, span->end});
    transcribed.push_back(*span);
  }
  ASSERT_EQ(transcribed.size(), 3u);
  EXPECT_DOUBLE_EQ(transcribed.front().start, 0);
  for (std::size_t i = 1; i < transcribed.size(); ++i)
    EXPECT_LE(transcribed[i].start, transcribed[i - 1].end) << i;
  EXPECT_DOUBLE_EQ(transcribed[1].start, 5);  // from the offset of the first chunk, 6 s, less 1
  EXPECT_DOUBLE_EQ(transcribed.back().end, 20);
  EXPECT_DOUBLE_EQ(transcribed[1].length, 9);  // 5 to 14 s: the failed seconds again
  EXPECT_DOUBLE_EQ(w.last_offset, 20);
  // A late commit of a chunk that ends at 10 s must not pull the offset back from 20, or audio
  // already transcribed would be cut again.
  commit_chunk(w, LiveChunk{"old.wav", 0, 10});
  EXPECT_DOUBLE_EQ(w.last_offset, 20);
}

TEST(LiveWatcherTest, TranscriptJoinsTrimmedTexts) {
  struct Case {
    std::string before, text, after;
  };
  // The separating space depends on the text before trimming: an empty text adds nothing, while a
  // blank one still adds the space and gives "Hello ".
  const Case cases[] = {
      {"", "", ""},
      {"", "  Hello there \n", "Hello there"},
      {"Hello", "world.", "Hello world."},
      {"Hello", "", "Hello"},
      {"Hello", " \t", "Hello "},
  };
  for (const auto& c : cases) {
    LiveWatcher w;
    w.transcript = c.before;
    append_transcript(w, c.text);
    EXPECT_EQ(w.transcript, c.after) << "[" << c.before << "] + [" << c.text << "]";
  }
}

TEST(LiveWatcherTest, ResetKeepsFolderFfmpegAndSizes) {
  LiveWatcher w = live_watcher_new("/home/ana");
  EXPECT_EQ(w.capture_dir,
            "/home/ana/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/Capture");
  EXPECT_EQ(voice_memos_recordings_dir(w),
            "/home/ana/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings");
  // An empty home folder is not an error; the path then starts at the root.
  EXPECT_EQ(live_watcher_new("").capture_dir,
            "/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/Capture");
  set_ffmpeg_path(w, "/usr/bin/ffmpeg");
  w.transcript = "text";
  w.last_offset = 9;
  w.current_recording = "/x.m4a";
  // This copy points at the same flag as the watcher, so a reset has to clear that flag in place.
  // Were it replaced by a new one, the load below would still read true.
  auto flag = w.stop_requested;
  request_stop(w);
  EXPECT_TRUE(is_stop_requested(w));
  reset_live_watcher(w);
  EXPECT_FALSE(is_stop_requested(w));
  EXPECT_FALSE(flag->load());  // the flag handed out earlier sees the reset
  EXPECT_EQ(w.transcript, "");
  EXPECT_EQ(w.last_offset, 0);
  EXPECT_FALSE(w.current_recording);
  EXPECT_EQ(w.ffmpeg_path, std::filesystem::path("/usr/bin/ffmpeg"));
  EXPECT_EQ(w.chunk_secs, 5);
  EXPECT_EQ(w.overlap_secs, 1);
}

TEST(LiveWatcherTest, SizeEstimate) {
  testing::TempDir dir;
  testing::write_file(dir / "small.m4a", std::string(999, 'x'));
  testing::write_file(dir / "edge.m4a", std::string(1000, 'x'));
  testing::write_file(dir / "big.m4a", std::string(64000, 'x'));
  // Below 1000 bytes there is no estimate at all, rather than a tiny one. From 1000 bytes on, the
  // expected values amount to 10,000 bytes a second: 64000 / 10000 = 6.4.
  EXPECT_FALSE(estimate_duration_from_size(dir / "small.m4a"));
  EXPECT_EQ(estimate_duration_from_size(dir / "edge.m4a"), 0.1);
  EXPECT_EQ(estimate_duration_from_size(dir / "big.m4a"), 6.4);
  EXPECT_FALSE(estimate_duration_from_size(dir / "missing.m4a"));
}

}  // namespace
}  // namespace tavrin::integrations::voice_memos
