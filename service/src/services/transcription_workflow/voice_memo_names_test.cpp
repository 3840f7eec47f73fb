/*
 * Checks the name stripping, the order of the capture time sources and the refusal to read times
 * through links. The order test feeds fixed answers through CaptureTimeSources, so neither the
 * database nor ffmpeg has a say in it. The last test uses the default sources on real files and
 * compares with the birth time read directly.
 */
#include "services/transcription_workflow/voice_memo_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "services/markdown_service/file_created.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/files/beneath.h"

namespace tavrin::services {
namespace {

// The near misses matter most here: ".m4a" is all extension and leaves an empty name, and
// "a.b.mp3" loses only its last part.
TEST(VoiceMemoNamesTest, StripAudioExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"Recording 12.m4a", "Recording 12"},
      {"Recording 12.M4A", "Recording 12"},
      {"clip.mp4", "clip"},
      {"song.WebM", "song"},
      {"memo.m4a.txt", "memo.m4a.txt"},
      {"no dot", "no dot"},
      {"a.b.mp3", "a.b"},
      {".m4a", ""},
      {"photo.jpg", "photo.jpg"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(strip_audio_extension(name), stem) << name;
}

TEST(VoiceMemoNamesTest, CaptureTimeSourcesInOrder) {
  using Source = std::optional<std::string>;
  // One row of answers and the outcome they must lead to; an empty `db`, `media` or `birth` stands
  // for a source that knows nothing.
  struct Case {
    const char* name;
    std::string file;
    Source db, media, birth;
    bool media_only;
    Source expected;  // none: the error
  };
  // Each source has its own value, so the result shows which one won. The stamp "20240102 101500"
  // reads as 2024-01-02T10:15:00Z, and "20241302" fails because there is no month 13.
  const Case cases[] = {
      {"database first", "20240102 101500-ABCD.m4a", "2024-01-02T10:15:00+01:00", "2024-01-02T09:00:00Z",
       "2024-01-01T00:00:00+00:00", false, "2024-01-02T10:15:00+01:00"},
      {"then ffmpeg",
       "20240102 101500-ABCD.m4a",
       {},
       "2024-01-02T09:00:00Z",
       "2024-01-01T00:00:00+00:00",
       false,
       "2024-01-02T09:00:00Z"},
      {"then the name's stamp",
       "20240102 101500-ABCD.m4a",
       {},
       {},
       "2024-01-01T00:00:00+00:00",
       false,
       "2024-01-02T10:15:00Z"},
      {"then the birth time",
       "Recording 12.m4a",
       {},
       {},
       "2024-01-01T00:00:00+00:00",
       false,
       "2024-01-01T00:00:00+00:00"},
      {"media only skips the database",
       "20240102 101500-ABCD.m4a",
       "2024-01-02T10:15:00+01:00",
       "2024-01-02T09:00:00Z",
       {},
       true,
       "2024-01-02T09:00:00Z"},
      {"media only skips the stamp",
       "20240102 101500-ABCD.m4a",
       {},
       {},
       "2024-01-01T00:00:00+00:00",
       true,
       "2024-01-01T00:00:00+00:00"},
      {"nothing", "Recording 12.m4a", {}, {}, {}, false, {}},
      {"a bad stamp is passed over", "20241302 101500-ABCD.m4a", {}, {}, {}, false, {}},
  };
  const tavrin::testing::TempDir rec;
  for (const auto& c : cases) {
    // The file must really exist: without an open descriptor the media and birth callbacks are
    // never called and their rows would fail.
    tavrin::testing::write_file(rec / c.file, "memo");
    // The callbacks hold `c` by reference, which is sound because they are used only within this
    // turn of the loop.
    CaptureTimeSources sources{[&](std::string_view) { return c.db; }, [&](int) { return c.media; },
                               [&](int) { return c.birth; }};
    auto got = voice_memo_captured_at(c.file, rec / c.file, c.media_only, sources);
    if (c.expected) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().outermost(),
                "Could not determine captured_at for voice memo: " + c.file + " (every fallback failed)");
    }
  }
}

// The file times come from the recording itself only: a link, a FIFO or a folder swapped for a
// link in the recordings folder lends no other file's birth time.
TEST(VoiceMemoNamesTest, FileTimesComeOnlyFromTheRecordingItself) {
  namespace fs = std::filesystem;
  // The file in "closed" is reachable from "Recordings" in two ways: through a link to the file
  // itself and through a linked folder on the way to it.
  const tavrin::testing::TempDir top;
  const fs::path recordings = top / "Recordings";
  tavrin::testing::write_file(top / "closed" / "diary.m4a", "the person's");
  tavrin::testing::write_file(recordings / "own.m4a", "memo");
  fs::create_symlink(top / "closed" / "diary.m4a", recordings / "link.m4a");
  fs::create_directory_symlink(top / "closed", recordings / "away");
  // Opening a FIFO for reading normally waits for a writer, so this case would hang rather than
  // fail if the opener did not allow for it.
  ASSERT_EQ(::mkfifo((recordings / "fifo.m4a").c_str(), 0600), 0);
  // Where the file system keeps no birth time, no case gives one and the link cases hold anyway.
  const auto own = file_created_rfc3339(recordings / "own.m4a");
  // This setting outlives the test body unless it is cleared, hence the reset at the end. The
  // checks in between are EXPECTs, which do not return early and skip that reset.
  utils::set_guarded_folders({recordings});
  const std::pair<fs::path, std::optional<std::string>> cases[] = {
      {recordings / "own.m4a", own},
      {recordings / "link.m4a", std::nullopt},
      {recordings / "away" / "diary.m4a", std::nullopt},
      {recordings / "fifo.m4a", std::nullopt},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path.string());
    // With media_only set, neither the database nor the name can answer, so a value can only have
    // come from the opened file.
    auto got = voice_memo_captured_at(path.filename().string(), path, /*media_only=*/true);
    // An error counts as none here, which lets the refused paths and a file system without birth
    // times share one comparison.
    EXPECT_EQ(got ? std::optional(*got) : std::nullopt, want);
  }
  utils::set_guarded_folders({});
}

}  // namespace
}  // namespace tavrin::services
