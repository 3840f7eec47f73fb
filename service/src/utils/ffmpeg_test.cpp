/*
 * Checks the ffmpeg wrappers at two levels. The output readers and the path argument get literal
 * text and start no process; the last two tests run the real program and skip themselves when no
 * binary is found. Those two first make short recordings in a temporary folder with ffmpeg's lavfi
 * generators, then send them through the probes and the audio extraction. The length of a result
 * shows which recording its sound came from.
 */
#include "utils/ffmpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/child_process.h"
#include "testing/temp_dir.h"
#include "utils/files/beneath.h"

namespace tavrin::utils {
namespace {

TEST(FfmpegOutput, CreationTime) {
  struct Case {
    const char* name;
    std::string err;
    std::optional<std::string> want;
  };
  // The years 1899 and 2100 stand in one text, so nullopt there means that neither line was taken.
  // In the third case month 13 spoils the first value and its line ends in \r\n, yet the search
  // must go on to the next line.
  const Case cases[] = {
      {"blanks around the key", "  creation_time   : 2023-08-14T12:34:56.000000Z\n",
       "2023-08-14T12:34:56.000000Z"},
      {"years out of range are skipped",
       "creation_time: 1899-01-01T00:00:00Z\ncreation_time: 2100-01-01T00:00:00Z\n", std::nullopt},
      {"a stream line after an unusable container line",
       "    creation_time   : 2024-13-45\r\n      creation_time   : 2024-05-01T10:00:00.000000Z\n",
       "2024-05-01T10:00:00.000000Z"},
      {"none", "Duration: 00:00:01.00\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(creation_time_from_ffmpeg_output(c.err), c.want) << c.name;
}

TEST(FfmpegOutput, Duration) {
  struct Case {
    const char* name;
    std::string err;
    std::optional<double> want;
  };
  // "00:01:30.50" is 0 * 3600 + 1 * 60 + 30.5 = 90.5. Unlike the creation time, an unusable first
  // "Duration:" ends the search: the 2 seconds on the later line are not taken.
  const Case cases[] = {
      {"plain", "Input #0\n  Duration: 00:01:30.50, start: 0.000000, bitrate: 128 kb/s\n", 90.5},
      {"hours", "Duration: 01:00:00.00, start: 0\n", 3600.0},
      {"the first line decides", "  Duration: N/A, start: 0.000000\n  Duration: 00:00:02.00,\n",
       std::nullopt},
      {"none", "nothing here\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_from_ffmpeg_output(c.err), c.want) << c.name;
}

TEST(FfmpegPathArgument, IsAnAbsoluteFileUrl) {
  EXPECT_EQ(ffmpeg_path_argument("/tmp/-x.wav"), "file:/tmp/-x.wav");
  // A relative name is made absolute from the current folder, which depends on where the test
  // runs, so only the start of the result is compared.
  auto relative = ffmpeg_path_argument("http:clip.wav");
  ASSERT_TRUE(relative);
  EXPECT_TRUE(relative->starts_with("file:/")) << *relative;
  // The byte 0xff occurs in no valid UTF-8 text.
  EXPECT_FALSE(ffmpeg_path_argument(std::string("/tmp/\xff.wav")));
}

// Debian's ffmpeg on files it made itself, named so that they would read as an option and as a
// protocol without the file: prefix.
TEST(Ffmpeg, ProbesRealFiles) {
  if (!ffmpeg_binary_path()) GTEST_SKIP() << "no ffmpeg";
  testing::TempDir dir;
  const auto tone = dir / "-tone.wav";
  const auto m4a = dir / "memo:1.m4a";
  // The arguments land after the input, so ffmpeg applies them to the output. A failed ASSERT
  // leaves only this lambda, not the test; the assertions on the probes below then stop it.
  auto make = [&](std::vector<std::string> args) {
    platform::ChildSpec spec;
    spec.argv = {
        *ffmpeg_binary_path(), "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=90.5"};
    for (auto& a : args) spec.argv.push_back(a);
    auto ran = platform::run_child(spec);
    ASSERT_TRUE(ran && ran->success()) << (ran ? ran->err : ran.error().to_string());
  };
  make({"-ar", "16000", "-ac", "1", "file:" + tone.string()});
  // "-t 2" cuts the 90.5 second tone to 2 seconds, which gives this file a length of its own.
  make({"-t", "2", "-metadata", "creation_time=2024-05-01T10:00:00Z", "-c:a", "aac", "file:" + m4a.string()});

  auto seconds = ffmpeg_duration_seconds(tone);
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(*seconds, 90.5, 0.05);
  auto created = ffmpeg_creation_time(m4a);
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->starts_with("2024-05-01T10:00:00")) << *created;
  // The tone was written without a creation_time, so the probe must find none.
  EXPECT_FALSE(ffmpeg_creation_time(tone));

  const auto pcm = dir / "-out.wav";
  ASSERT_TRUE(ffmpeg_extract_audio(m4a, pcm));
  // AAC stores sound in whole frames, so the decoded length is only near 2 seconds.
  EXPECT_NEAR(ffmpeg_duration_seconds(pcm).value_or(0), 2.0, 0.1);
  auto refused = ffmpeg_extract_audio(dir / "missing.mp4", pcm);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Invalid video path");
}

// A file someone else wrote may name other files by its content: ffmpeg reads none of them, the
// file's own media still is.
TEST(Ffmpeg, ReadsOnlyTheFileItIsGiven) {
  if (!ffmpeg_binary_path()) GTEST_SKIP() << "no ffmpeg";
  testing::TempDir dir;
  // The two recordings differ in length, 3 seconds here and 1 second for the clip, so a duration
  // tells whose sound was read.
  const auto closed = dir / "closed.wav";
  const auto clip = dir / "clip.mp4";
  platform::ChildSpec spec;
  spec.argv = {
      *ffmpeg_binary_path(),           "-loglevel", "error", "-f",  "lavfi", "-i",
      "sine=frequency=440:duration=3", "-ar",       "16000", "-ac", "1",     "file:" + closed.string()};
  auto made = platform::run_child(spec);
  ASSERT_TRUE(made && made->success()) << (made ? made->err : made.error().to_string());
  spec.argv = {*ffmpeg_binary_path(),
               "-loglevel",
               "error",
               "-f",
               "lavfi",
               "-i",
               "sine=frequency=220:duration=1",
               "-f",
               "lavfi",
               "-i",
               "color=size=64x64:duration=1",
               "-c:a",
               "aac",
               "-shortest",
               "file:" + clip.string()};
  made = platform::run_child(spec);
  ASSERT_TRUE(made && made->success()) << (made ? made->err : made.error().to_string());

  const std::string named = closed.string();
  // Each entry names the closed recording by its content, its own file name or both, except the
  // last: that one is a bare PNG signature with no picture, under a name that an image sequence
  // reader would take as a numbered pattern.
  const struct {
    const char* what;
    std::string name;
    std::string bytes;
  } forged[] = {
      {"an HLS playlist", "playlist.mp4",
       "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n" + named + "\n#EXT-X-ENDLIST\n"},
      {"an ffconcat list", "list.mp4", "ffconcat version 1.0\nfile '" + named + "'\n"},
      {"a concat: name", "concat:" + closed.filename().string(), "concat:" + named},
      {"a subfile, name", "subfile,,start,0,end,0,,:" + closed.filename().string(),
       "subfile,,start,0,end,0,,:" + named},
      {"an image sequence pattern", "img%03d.png", "\x89PNG\r\n\x1A\n"},
  };
  for (const auto& f : forged) {
    const auto path = dir / f.name;
    {
      // The file must be closed before ffmpeg starts, as stdio may hold the bytes back until then.
      std::FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_TRUE(out);
      std::fwrite(f.bytes.data(), 1, f.bytes.size(), out);
      std::fclose(out);
    }
    const auto pcm = dir / "forged.wav";
    // All rounds share one output path. Without this, sound left by an earlier round would be
    // measured as this one's.
    std::filesystem::remove(pcm);
    auto extracted = ffmpeg_extract_audio(path, pcm);
    EXPECT_FALSE(extracted) << f.what;
    EXPECT_FALSE(ffmpeg_duration_seconds(path)) << f.what;
    // Looks at the output itself, whatever the extraction reported. A missing or unreadable output
    // counts as 0 and passes; 3 seconds would mean the closed recording had leaked.
    EXPECT_EQ(ffmpeg_duration_seconds(pcm).value_or(0), 0) << f.what << " gave the closed recording's sound";
  }
  // A link is not followed to the file it names.
  std::filesystem::create_symlink(closed, dir / "linked.wav");
  // The recording behind the link is a sound WAV file, as the last check of this test shows, so
  // the link alone is the reason for the refusal.
  EXPECT_FALSE(ffmpeg_extract_audio(dir / "linked.wav", dir / "linked-out.wav"));
  // Nor through a folder on the way: below the vault, a linked folder leads nowhere.
  const auto vault = dir / "vault";
  std::filesystem::create_directories(vault / "Media");
  // The link leads back to the temporary folder, so "away/closed.wav" would reach a real recording
  // if links were followed.
  std::filesystem::create_directory_symlink(dir.path(), vault / "Media" / "away");
  set_guarded_folders({vault});
  // The result is kept and judged only after the guarded folders are cleared, so the extraction
  // below runs without them.
  const auto through = ffmpeg_duration_seconds(vault / "Media" / "away" / "closed.wav");
  set_guarded_folders({});
  EXPECT_FALSE(through) << "the closed recording was read through a linked folder";

  const auto pcm = dir / "clip.wav";
  ASSERT_TRUE(ffmpeg_extract_audio(clip, pcm));
  // The counterpart to the refusals: an ordinary clip still gives its own 1 second of sound, and
  // the closed recording is readable when asked for by its own path.
  EXPECT_NEAR(ffmpeg_duration_seconds(pcm).value_or(0), 1.0, 0.1);
  EXPECT_NEAR(ffmpeg_duration_seconds(closed).value_or(0), 3.0, 0.1);
}

}  // namespace
}  // namespace tavrin::utils
