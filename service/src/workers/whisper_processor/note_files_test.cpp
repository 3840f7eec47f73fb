/*
 * Tests the note helpers on literal strings and on files in a temporary folder. The splice cases
 * fix where the frontmatter ends, and the write test then rewrites one note twice to show that a
 * "---" stored by the first write does not mislead the second. The path test changes HOME for the
 * whole process and puts it back at its end.
 */
#include "workers/whisper_processor/note_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/files.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::TempDir;
using tavrin::testing::write_file;

namespace tavrin::workers {
namespace {

TEST(NoteFiles, SpliceEndsTheFrontmatterAtTheFirstFenceLine) {
  // Ends with a line break, so the closing fence that the splice appends starts its own line.
  constexpr std::string_view kYaml = "status: done\n";
  struct Case {
    const char* note;
    const char* expected;  // nullptr: "Invalid markdown format"
  } cases[] = {
      {"---\nstatus: pending\n---\n\nbody\n", "---\nstatus: done\n---\n\nbody\n"},
      {"---\nstatus: pending\n---\nbody\n---\nmore ---\n", "---\nstatus: done\n---\nbody\n---\nmore ---\n"},
      // A partial transcript kept in the frontmatter holds "---": the cut stays at the fence line.
      {"---\ntranscription: a --- b\ncaption: '---'\n---\n\nx --- y", "---\nstatus: done\n---\n\nx --- y"},
      {"---\ntranscription: |-\n  one\n  ---\n---\nbody", "---\nstatus: done\n---\nbody"},
      {"---\r\nstatus: pending\r\n---\r\nbody\r\n", "---\nstatus: done\n---\r\nbody\r\n"},
      {"---\n---\nbody", "---\nstatus: done\n---\nbody"},
      {"---\nstatus: pending\n---", "---\nstatus: done\n---"},
      {"\xEF\xBB\xBF---\nstatus: pending\n---\n\nbody", "---\nstatus: done\n---\n\nbody"},
      {"no fence at all", nullptr},
      {"---\nstatus: pending\n", nullptr},
      {"---\ntranscription: a --- b\n", nullptr},
      {"---\nstatus: pending\n----\nbody", nullptr},
  };
  // Every successful row starts with a fresh "---\n": the byte order mark and the CRLF of the old
  // opening line are gone, while the closing fence keeps its own line end. A line of four dashes
  // is no fence, so that row fails for want of a closing one.
  for (const auto& c : cases) {
    auto out = splice_note_frontmatter(c.note, kYaml);
    if (c.expected) {
      // ASSERT leaves the test at once, so *out is not read from a failed result.
      ASSERT_TRUE(out) << c.note;
      EXPECT_EQ(*out, c.expected) << c.note;
    } else {
      ASSERT_FALSE(out) << c.note;
      EXPECT_EQ(out.error().to_string(), "Invalid markdown format");
    }
  }
}

TEST(NoteFiles, BlockingWriteKeepsBodyAndNeighbours) {
  TempDir dir;
  const fs::path note = dir.path() / "x.md";
  // Begins with the line break that follows the closing fence and holds a "---" line of its own,
  // so a search for the last fence would cut in the wrong place.
  const std::string body = "\n# Voice Memo\n\n## Transcription\n\nfirst\n\n---\n\nsecond";
  write_file(note, "---\nstatus: pending\naudio_status: pending\n---" + body);
  // Shares the note's stem. A rewrite that used "x.tmp" as its temporary file would destroy it.
  write_file(dir.path() / "x.tmp", "the user's own file");

  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::Processing;
  fm.audio_status = models::AudioStatus::Processing;
  fm.transcription = "so far --- and on";
  fm.transcription_partial = true;
  ASSERT_TRUE(write_note_frontmatter_blocking(note, fm));
  const std::string written = read_file(note);
  // Checks only the tail, so the test does not depend on how the YAML writer lays out the fields.
  EXPECT_TRUE(written.ends_with("\n---" + body)) << written;
  EXPECT_EQ(read_file(dir.path() / "x.tmp"), "the user's own file");

  // A second rewrite over the "---" now held in the frontmatter still finds the same body.
  fm.transcription = "done --- at last";
  ASSERT_TRUE(write_note_frontmatter_blocking(note, fm));
  EXPECT_TRUE(read_file(note).ends_with("\n---" + body));
  EXPECT_THAT(read_file(note), HasSubstr("done --- at last"));

  const fs::path broken = dir.path() / "broken.md";
  write_file(broken, "just text --- here\n");
  // This text has no opening fence line, so the splice fails and the rewrite is not reached; the
  // file must read the same afterwards.
  auto r = write_note_frontmatter_blocking(broken, fm);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Invalid markdown format");
  EXPECT_EQ(read_file(broken), "just text --- here\n");
  // Here the read itself fails, and no note is created from the frontmatter alone.
  EXPECT_FALSE(write_note_frontmatter_blocking(dir.path() / "missing.md", fm));
}

TEST(NoteFiles, VoiceSourcePaths) {
  const char* old_home = std::getenv("HOME");
  // Copied before setenv, because the pointer from getenv may no longer be valid once the variable
  // changes.
  const std::string saved = old_home ? old_home : "";
  ::setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(
      resolve_voice_source_path("Rec 1.m4a", models::VoiceSource::AppleVoiceMemos),
      fs::path("/home/ann/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/Rec 1.m4a"));
  // Only the Apple source is placed under HOME; the other kinds and an absent source return the
  // path as given, relative or not.
  EXPECT_EQ(resolve_voice_source_path("/v/rec/a.webm", models::VoiceSource::AppRecorded),
            fs::path("/v/rec/a.webm"));
  EXPECT_EQ(resolve_voice_source_path("b.m4a", models::VoiceSource::MediaFolder), fs::path("b.m4a"));
  EXPECT_EQ(resolve_voice_source_path("c.m4a", std::nullopt), fs::path("c.m4a"));
  // A HOME that was unset is removed again and not left as an empty string, so later tests in the
  // process see the same environment.
  if (old_home)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST(NoteFiles, CaptureTimeFromFileName) {
  struct Case {
    const char* file;
    std::optional<std::string> time;
  } cases[] = {
      {"20240131 154501.m4a", "2024-01-31T15:45:01Z"},
      {"/v/voice/20240131 154501-ABCD1234.md", "2024-01-31T15:45:01Z"},
      {"20240131_154501.tar.gz", "2024-01-31T15:45:01Z"},
      {"20240131\xC2\xB7"
       "154501.m4a",
       "2024-01-31T15:45:01Z"},                          // a two-byte separator
      {"abcdefgh ijklmno.m4a", "abcd-ef-ghTij:kl:mnZ"},  // digits are not checked
      {"memo.m4a", std::nullopt},
      {"20240131 15450.m4a", std::nullopt},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.m4a",
       std::nullopt},  // 16 bytes, 8 characters
      {"20240131 1545\xFF\xFF.m4a", std::nullopt},
  };
  // The rows without a time stop at different checks. "20240131 15450" has 14 bytes and fails the
  // size test, the stem with two 0xFF bytes has 15 but is not UTF-8, and the eight two-byte
  // letters pass both and run out of characters in code_point_starts.
  for (const auto& c : cases) EXPECT_EQ(capture_time_from_file_name(c.file), c.time) << c.file;
}

}  // namespace
}  // namespace tavrin::workers
