/*
 * Writes small files into a temporary folder and checks the verdict on them, then does the same
 * for a folder, a link and a missing path. The extension list is tested apart, on plain strings.
 */
#include "integrations/transcription/audio_file.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::transcription {
namespace {

TEST(AudioFile, ByContentThenByExtension) {
  testing::TempDir dir;
  // The explicit length 4 keeps the zero bytes, at which a plain C string would end. With the 8
  // letters this makes exactly the 12 bytes that the content check needs.
  const std::string mp4_head = std::string("\0\0\0\x20", 4) + "ftypM4A ";
  struct Case {
    std::string name;
    std::string bytes;
    bool audio;
  };
  const Case cases[] = {
      {"x.m4a", "", false},               // empty
      {"y.m4a", "a", true},               // by its extension
      {"recording.bin", mp4_head, true},  // by its content
      {"short.bin", mp4_head.substr(0, 11), false},
      {"X.WAV", "RIFF....WAVE", true},
      {"voice.aac", "data", false},
      {"noext", "data", false},
      {".m4a", "data", false},  // a name that begins with its only dot
      {"a.b.OgG", "data", true},
  };
  for (const auto& c : cases) {
    testing::write_file(dir / c.name, c.bytes);
    EXPECT_EQ(is_audio_file(dir / c.name), c.audio) << c.name;
  }
  std::filesystem::create_directory(dir / "memo.m4a");
  EXPECT_FALSE(is_audio_file(dir / "memo.m4a"));
  // The target y.m4a was written by the loop above and passes by itself, so the refusal comes from
  // the link.
  std::filesystem::create_symlink(dir / "y.m4a", dir / "link.m4a");
  EXPECT_FALSE(is_audio_file(dir / "link.m4a"));
  EXPECT_FALSE(is_audio_file(dir / "missing.m4a"));
}

TEST(AudioFile, Extensions) {
  for (const char* yes : {"webm", "m4a", "qta", "wav", "mp3", "ogg", "..MP3", ".Wav"})
    EXPECT_TRUE(is_audio_extension(yes)) << yes;
  // The match is exact: a trailing space is not trimmed.
  for (const char* no : {"", ".", "aac", "mp4", "wav ", "m4a.bak"})
    EXPECT_FALSE(is_audio_extension(no)) << no;
}

}  // namespace
}  // namespace tavrin::integrations::transcription
