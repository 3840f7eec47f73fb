// Intake of audio: the import's checks, names and copies, and the upload's extension and names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "services/transcription_workflow/audio_import.h"
#include "services/transcription_workflow/recording_upload.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// The person's own call (the app, their command line): a file from anywhere.
const ImportCaller kPerson{.person = true, .round_roots = {}, .layer = {}};

// Only the part after the last dot counts, a leading dot does not start an extension, and the byte
// \xff is not valid UTF-8. The files need not exist, since the rule looks at the name alone.
TEST(AudioImport, ExtensionRule) {
  for (const auto& [name, ext] : std::vector<std::pair<std::string, std::string>>{{"recording.WAV", "wav"},
                                                                                  {"notes", "m4a"},
                                                                                  {".hidden", "m4a"},
                                                                                  {"a.b.Mp3", "mp3"},
                                                                                  {"x.\xff", "m4a"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(import_extension(fs::path("/tmp") / name), ext);
  }
}

// Each row is a source that must be refused, with its exact message. The folder named "folder.wav"
// shows that a suitable extension does not make up for the wrong kind of file.
TEST(AudioImport, SourceChecksNameThePath) {
  tavrin::testing::TempDir dir;
  write_file(dir / "page.html", "<html>");
  fs::create_directories(dir / "folder.wav");
  struct Case {
    std::string path, error;
  };
  write_file(dir / "talk.wav", "RIFF");
  write_file(dir / "empty.wav", "");
  // The temporary directory may itself be reached through a link. Messages given after the path is
  // resolved must therefore be compared with the resolved form, the earlier ones with the path as
  // sent.
  const std::string canon = fs::canonical(dir.path()).string();
  // The explicit length is needed because a plain C string would end at the NUL and add nothing.
  // Cut at the NUL, this path names the existing talk.wav, so the row would fail if the NUL check
  // were dropped.
  const std::string nul_name = (dir / "talk.wav").string() + std::string("\0.txt", 5);
  for (const auto& c : std::vector<Case>{
           {"missing.wav", "Audio file not found: missing.wav"},
           {nul_name, "Audio file not found: " + nul_name},
           {(dir / "folder.wav").string(), "Not a regular file: " + (dir / "folder.wav").string()},
           {(dir / "page.html").string(), "Not an audio or video file: " + canon + "/page.html"},
           {(dir / "empty.wav").string(), "Empty audio file: " + canon + "/empty.wav"}}) {
    SCOPED_TRACE(c.path);
    auto r = inspect_import_source(c.path, kPerson);
    ASSERT_FALSE(r);
    // Compares only the outermost message, so causes recorded beneath it do not matter.
    EXPECT_EQ(r.error().outermost(), c.error);
  }
}

TEST(AudioImport, AnFtypHeaderCountsWhateverTheName) {
  tavrin::testing::TempDir dir;
  // The name says nothing about media, so acceptance must come from the content: four length
  // bytes, then "ftyp" and a brand, 12 bytes in all. The literal is split because the "f" would
  // otherwise be read as another digit of the \x18 escape.
  write_file(dir / "clip.bin", std::string("\0\0\0\x18"
                                           "ftypM4A ",
                                           12));
  auto r = inspect_import_source((dir / "clip.bin").string(), kPerson);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->hash.size(), 16u);
}

TEST(AudioImport, StoredNameUsesUtcModificationTimeAndHashAndNeverReplaces) {
  tavrin::testing::TempDir dir;
  // The upper-case extension also checks that the stored name gets ".wav".
  const fs::path src = dir / "in" / "Talk.WAV";
  write_file(src, "RIFF-audio");
  // 2024-05-06T07:08:09Z
  struct timespec times[2] = {{1714979289, 0}, {1714979289, 0}};
  // The second entry is the modification time, the one the stored name is made from. It has to be
  // set before the inspection, which reads it.
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  auto source = inspect_import_source(src.string(), kPerson);
  ASSERT_TRUE(source) << source.error().to_string();
  // Neither folder exists yet, so storing has to create both.
  const fs::path media = dir / "vault" / "Media";
  auto first = store_imported_audio(*source, media);
  // Stores the same inspected source again. Both copies come from one open descriptor, so the
  // content checks below also show that the first copy does not leave the second one short.
  auto second = store_imported_audio(*source, media);
  ASSERT_TRUE(first && second);
  const std::string stem = "import-20240506-070809-" + source->hash.substr(0, 8);
  EXPECT_EQ(*first, media / (stem + ".wav"));
  EXPECT_EQ(*second, media / (stem + "-2.wav"));
  EXPECT_EQ(read_file(*first), "RIFF-audio");
  EXPECT_EQ(read_file(*second), "RIFF-audio");
}

// Leading dots are dropped, and an extension that is then empty becomes "m4a". Path separators, a
// colon, a NUL byte, an inner dot and non-media types must be refused, since the text becomes part
// of a file name.
TEST(RecordingUpload, ExtensionRule) {
  struct Case {
    std::string ext;
    std::optional<std::string> stored;  // none: refused
  };
  for (const auto& c : std::vector<Case>{{"m4a", "m4a"},
                                         {"..WAV", "wav"},
                                         {"..", "m4a"},
                                         {"", "m4a"},
                                         {"a/b", std::nullopt},
                                         {"..\\x", std::nullopt},
                                         {"c:", std::nullopt},
                                         {std::string("w\0av", 4), std::nullopt},
                                         {"webm", "webm"},
                                         {"exe", std::nullopt},
                                         {".md", std::nullopt},
                                         {"tar.gz", std::nullopt}}) {
    SCOPED_TRACE(c.ext);
    auto r = recording_extension(c.ext);
    if (c.stored) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, *c.stored);
    } else {
      ASSERT_FALSE(r);
      // Either wording is accepted, so the test does not fix which check refuses a given row.
      EXPECT_TRUE(r.error().outermost().starts_with("Invalid audio extension: ") ||
                  r.error().outermost().starts_with("Not an audio extension: "))
          << r.error().outermost();
    }
  }
}

TEST(RecordingUpload, TwoUploadsInOneSecondKeepBoth) {
  tavrin::testing::TempDir dir;
  const fs::path media = dir / "Media";
  // Passing the same stamp twice stands for two uploads within one second. The second must take
  // the "-2" name, and the contents are compared below to show that the first was not overwritten.
  auto a = store_recording(media, "20240506-070809", "wav", "first");
  auto b = store_recording(media, "20240506-070809", "wav", "second");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->filename(), "memo-20240506-070809.wav");
  EXPECT_EQ(b->filename(), "memo-20240506-070809-2.wav");
  EXPECT_EQ(read_file(*a), "first");
  EXPECT_EQ(read_file(*b), "second");
}

}  // namespace
}  // namespace tavrin::services
