/*
 * Checks the rendered texts first, without touching a file, and then the coroutine writers against
 * real notes. The disk test runs its steps in order on a shared folder, and its second step relies
 * on the body that the first one wrote. Each writer is driven to its end with block_on, so the
 * file can be read right after the call.
 */
#include "workers/whisper_processor/note_writers.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::TempDir;
using tavrin::testing::write_file;

namespace tavrin::workers {
namespace {

// Sets two fields and leaves the rest absent, in particular photo_uuid, so tests add just what
// they need.
models::AssetFrontmatter done_note() {
  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::Done;
  fm.audio_status = models::AudioStatus::Done;
  return fm;
}

// The exact frontmatter of done_note(): absent optional fields leave no line in the YAML.
constexpr std::string_view kHead = "---\nstatus: done\naudio_status: done\n---\n";

TEST(NoteWriters, BodiesOfTheWholeNoteWriters) {
  auto video = done_note();
  video.photo_uuid = "ABC-1";
  // Copied after photo_uuid is set, so this note has both the link and a caption.
  auto captioned = video;
  captioned.caption = "A dog --- running";
  struct Case {
    const char* name;
    Result<std::string> text;
    std::string body;
  } cases[] = {
      {"empty memo", voice_memo_transcription_text(done_note(), ""), "# Voice Memo\n\n## Transcription\n\n"},
      {"memo", voice_memo_transcription_text(done_note(), "one\n---\ntwo"),
       "# Voice Memo\n\n## Transcription\n\none\n---\ntwo"},
      {"media", media_transcription_text(done_note(), "words", 9000),
       "# Audio/Video Transcription\n\n## Audio Transcription\n\nwords"},
      {"no port file", media_transcription_text(video, "words", std::nullopt),
       "# Video Memory\n\n![Video](http://127.0.0.1:21435/photos/ABC-1)\n\n## Visual Description\n\n"
       "*Pending caption...*\n\n## Audio Transcription\n\nwords"},
      {"port and caption", media_transcription_text(captioned, "", 9000),
       "# Video Memory\n\n![Video](http://127.0.0.1:9000/photos/ABC-1)\n\n## Visual Description\n\n"
       "A dog --- running\n\n## Audio Transcription\n\n"},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.text) << c.name;
    const std::string_view text = *c.text;
    ASSERT_TRUE(text.starts_with("---\n")) << c.name;
    // The body is taken from the end of the text, so the check needs no knowledge of the YAML's
    // length.
    const auto body_at = text.size() - c.body.size();
    EXPECT_EQ(text.substr(body_at), c.body) << c.name;
    // The closing fence must stand directly before the body; an extra blank line between them
    // would fail here.
    EXPECT_TRUE(text.substr(0, body_at).ends_with("\n---\n")) << c.name;
  }
}

TEST(NoteWriters, WritersReplaceTheNoteOnDisk) {
  TempDir dir;
  utils::Runtime rt{2};
  const fs::path memo = dir.path() / "memo.md";
  write_file(memo, "---\nstatus: pending\n---\n\n# Voice Memo\n");
  auto r = utils::block_on(rt, write_voice_memo_transcription_note(memo, done_note(), "hello"));
  ASSERT_TRUE(r) << r.error().to_string();
  // The old note had a blank line after its fence and a heading without transcript. Neither
  // survives, because this writer replaces the whole note.
  EXPECT_EQ(read_file(memo), std::string(kHead) + "# Voice Memo\n\n## Transcription\n\nhello");

  auto fm = done_note();
  // The lock shows up as one more YAML line, while the body from the previous step must stay as it
  // is.
  fm.lock = "host:1:2";
  r = utils::block_on(rt, write_note_frontmatter(memo, fm));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(read_file(memo),
            "---\nstatus: done\naudio_status: done\nlock: host:1:2\n---\n# Voice Memo\n\n## "
            "Transcription\n\nhello");

  const fs::path single = dir.path() / "single.md";
  // Has an opening fence but no closing one, so there is no place to cut and the file must stay as
  // written.
  write_file(single, "---\nstatus: pending\nbody");
  r = utils::block_on(rt, write_note_frontmatter(single, fm));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Invalid markdown format");
  EXPECT_EQ(read_file(single), "---\nstatus: pending\nbody");

  const fs::path clip = dir.path() / "clip.md";
  write_file(clip, "---\nstatus: pending\n---\n");
  // done_note() has no photo_uuid, so this path does not read the port file and the result does
  // not depend on one being present.
  r = utils::block_on(rt, write_media_transcription_note(clip, done_note(), "said"));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(read_file(clip),
            std::string(kHead) + "# Audio/Video Transcription\n\n## Audio Transcription\n\nsaid");
}

}  // namespace
}  // namespace tavrin::workers
