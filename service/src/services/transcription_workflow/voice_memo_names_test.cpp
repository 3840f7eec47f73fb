#include "services/transcription_workflow/voice_memo_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tavrin::services {
namespace {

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
  struct Case {
    const char* name;
    std::string file;
    Source db, media, birth;
    bool media_only;
    Source expected;  // none: the error
  };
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
  for (const auto& c : cases) {
    CaptureTimeSources sources{[&](std::string_view) { return c.db; },
                               [&](const std::filesystem::path&) { return c.media; },
                               [&](const std::filesystem::path&) { return c.birth; }};
    auto got = voice_memo_captured_at(c.file, "/rec/" + c.file, c.media_only, sources);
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

}  // namespace
}  // namespace tavrin::services
