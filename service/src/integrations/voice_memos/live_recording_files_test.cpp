/*
 * Checks the file side of a live watch in temporary folders, without starting ffmpeg. Table tests
 * cover which files count as a recording in progress, how ffmpeg's duration line is read and how
 * seconds are written for it. The others build small folders to check the choice of the newest
 * recording, the naming and refusal of snapshots, and the paths derived from a watcher or a note.
 */
#include "integrations/voice_memos/live_recording_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::voice_memos {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// The length 4 is given because the text begins with zero bytes; without it the string would end
// at the first one and come out empty.
const std::string kMp4Head = std::string("\0\0\0\x20", 4) + "ftypM4A " + std::string(40, '\0');

TEST(LiveRecordingFilesTest, FinderTakesARecordingInsideARecordingFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, content
    std::optional<std::string> found;                        // relative path
  };
  // A recording has to sit exactly one folder below Capture: loose files and files two levels down
  // are not found. The content matters as well as the name, since an empty .m4a is refused and a
  // file without an extension is accepted for its header.
  const Case cases[] = {
      {"empty Capture folder", {}, std::nullopt},
      {"plain files only", {{"loose.m4a", kMp4Head}}, std::nullopt},
      {"one recording", {{"A1B2/Recording.m4a", "audio"}}, "A1B2/Recording.m4a"},
      {"empty m4a is no recording", {{"A1B2/Recording.m4a", ""}}, std::nullopt},
      {"ftyp without extension", {{"A1B2/capture", kMp4Head}}, "A1B2/capture"},
      {"text file only", {{"A1B2/notes.txt", "hello"}}, std::nullopt},
      {"deeper folders are not searched", {{"A1B2/inner/Recording.m4a", "audio"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    testing::TempDir home;
    LiveWatcher w = live_watcher_new(home.path().string());
    // The folder must exist, otherwise the finder returns early and leaves current_recording
    // alone, which the next test covers.
    fs::create_directories(w.capture_dir);
    for (const auto& [rel, content] : c.files) write_file(w.capture_dir / rel, content);
    // An older value is set first so that the final check can tell clearing from never having been
    // set.
    w.current_recording = "/earlier.m4a";
    auto found = find_active_voice_memo_recording(w);
    if (c.found) {
      EXPECT_EQ(found, w.capture_dir / *c.found) << c.name;
    } else {
      EXPECT_FALSE(found) << c.name;
    }
    // Comparing the two optionals covers both outcomes: the same path after a find, and both empty
    // after a miss.
    EXPECT_EQ(w.current_recording, found) << c.name;
  }
}

TEST(LiveRecordingFilesTest, MissingCaptureFolderLeavesTheLastRecording) {
  testing::TempDir home;
  LiveWatcher w = live_watcher_new(home.path().string());
  w.current_recording = "/earlier.m4a";
  EXPECT_FALSE(find_active_voice_memo_recording(w));
  EXPECT_EQ(w.current_recording, fs::path("/earlier.m4a"));
}

TEST(LiveRecordingFilesTest, DurationLine) {
  struct Case {
    std::string err;
    std::optional<double> secs;
  };
  // In the first case 01:02:03.50 is 3600 + 120 + 3.5 = 3723.5 seconds. The N/A case has a
  // readable second line that must not be used, and a time with just two parts, 00:05.00, is
  // refused. The second case ends in a carriage return, which must not disturb the number.
  const Case cases[] = {
      {"Input #0, mov,mp4\n  Duration: 01:02:03.50, start: 0.000000, bitrate: 2 kb/s\n", 3723.5},
      {"  Duration: 00:00:07.04, start: 0.021333, bitrate: 70 kb/s\r\n", 7.04},
      {"  Duration: N/A, start: 0.000000\n  Duration: 00:00:05.00, start: 0\n", std::nullopt},
      {"Duration:\n  Duration: 00:00:05.00\n", std::nullopt},  // too short to count: the next line decides
      {"  Duration: 00:05.00, start: 0\n", std::nullopt},
      {"no description at all\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_line_seconds(c.err), c.secs) << c.err;
}

TEST(LiveRecordingFilesTest, SecondsReachFfmpegInShortForm) {
  // Whole numbers carry no point, and 1e-7 must be written out without an exponent.
  const std::pair<double, const char*> cases[] = {{12.5, "12.5"},    {5, "5"},     {0, "0"},
                                                  {6.25, "6.25"},    {0.1, "0.1"}, {1e-7, "0.0000001"},
                                                  {3723.5, "3723.5"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(ffmpeg_seconds_text(value), text);
}

TEST(LiveRecordingFilesTest, RecentRecordingByAgeAndTime) {
  testing::TempDir home;
  LiveWatcher w = live_watcher_new(home.path().string());
  const fs::path rec = voice_memos_recordings_dir(w);
  // One fixed `now` serves for the file times and the calls, so time spent in the test does not
  // change an age.
  const auto now = fs::file_time_type::clock::now();
  // Gives a file an age relative to `now`; a negative `ago` dates it in the future. Files stay in
  // place, so each later check sees the earlier ones too.
  const auto at = [&](const char* name, std::chrono::seconds ago) {
    write_file(rec / name, "audio");
    fs::last_write_time(rec / name, now - ago);
  };
  EXPECT_FALSE(find_recent_voice_memo_recording(w, 120, now));  // no folder yet
  at("old.m4a", std::chrono::seconds(121));
  EXPECT_FALSE(find_recent_voice_memo_recording(w, 120, now));
  // An age equal to the limit is still accepted, while the 121 second file above is one second too
  // old.
  at("edge.m4a", std::chrono::seconds(120));
  EXPECT_EQ(find_recent_voice_memo_recording(w, 120, now)->file_name, "edge.m4a");
  at("newer.m4a", std::chrono::seconds(30));
  // These two are more recent than newer.m4a but must lose: one is no audio file, the other is
  // dated 60 seconds after `now`.
  at("notes.txt", std::chrono::seconds(1));
  at("future.m4a", std::chrono::seconds(-60));
  fs::create_directories(rec / "Capture" / "X");
  auto found = find_recent_voice_memo_recording(w, 120, now);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->file_name, "newer.m4a");
  EXPECT_EQ(found->path, rec / "newer.m4a");
}

TEST(LiveRecordingFilesTest, SnapshotsGetNamesOfTheirOwnInTheWorkFolder) {
  testing::TempDir dir;
  write_file(dir / "rec.m4a", "growing audio");
  fs::create_directories(dir / "work");
  auto first = snapshot_active_recording(dir / "work", dir / "rec.m4a");
  // The second copy has the same source and folder, so it must take another name instead of
  // overwriting the first.
  auto second = snapshot_active_recording(dir / "work", dir / "rec.m4a");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), dir / "work");
  EXPECT_EQ(testing::read_file(*second), "growing audio");
  auto missing = snapshot_active_recording(dir / "work", dir / "gone.m4a");
  ASSERT_FALSE(missing);
  // Just the prefix is compared, because the cause behind it comes from the failed copy.
  EXPECT_TRUE(missing.error().outermost().starts_with("Failed to copy recording: "))
      << missing.error().outermost();
  // No private folder: nothing is written to the current folder.
  EXPECT_EQ(snapshot_active_recording("", dir / "rec.m4a").error().outermost(),
            "Failed to copy recording: no working folder");
  // The relative name is looked up in the current folder, where a snapshot with an empty work
  // folder would have ended up.
  EXPECT_FALSE(fs::exists("vm_snapshot.m4a"));
}

TEST(LiveRecordingFilesTest, FfmpegProgramAndTranscriptPath) {
  testing::TempDir dir;
  // The program is checked in three states: no path set, a path to nothing, and a path to an
  // existing file.
  LiveWatcher w;
  EXPECT_EQ(live_watcher_ffmpeg_program(w), "ffmpeg");
  set_ffmpeg_path(w, dir / "missing-ffmpeg");
  EXPECT_EQ(live_watcher_ffmpeg_program(w), "ffmpeg");
  // An empty file is enough, since the lookup tests existence and does not run it.
  write_file(dir / "ffmpeg", "");
  set_ffmpeg_path(w, dir / "ffmpeg");
  EXPECT_EQ(live_watcher_ffmpeg_program(w), (dir / "ffmpeg").string());
  EXPECT_EQ(live_transcript_path("/r/voice/2024/01/02/Recording 12.md"),
            "/r/voice/2024/01/02/Recording 12.live.txt");
  EXPECT_EQ(live_transcript_path("/r/20240102 101500-ABCDEF12.md"), "/r/20240102 101500-ABCDEF12.live.txt");
}

}  // namespace
}  // namespace tavrin::integrations::voice_memos
