/*
 * Checks what a pending note says for each media kind, then runs note creation against real files
 * in a temporary folder. The second test is one sequence: each call depends on the notes left by
 * the calls before it, so its steps cannot be reordered.
 */
#include "services/markdown_service/pending_media_note.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/files/file_hash.h"
#include "utils/frontmatter.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

TEST(PendingMediaNoteTest, KeysAndBodiesByKind) {
  struct Case {
    const char* kind;
    const char* media_type;
    models::VisualStatus visual;
    models::AudioStatus audio;
    // Left unset for images, so the comparison below also proves that no voice source is written
    // for a photo.
    std::optional<models::VoiceSource> voice;
    const char* body;
  } cases[] = {
      {"image", "photo", models::VisualStatus::Pending, models::AudioStatus::NotApplicable, std::nullopt,
       "# Photo\n\n*Pending processing...*"},
      {"video", "video", models::VisualStatus::Pending, models::AudioStatus::Pending,
       models::VoiceSource::MediaFolder, "# Video\n\n*Pending processing...*"},
      {"audio", "audio", models::VisualStatus::NotApplicable, models::AudioStatus::Pending,
       models::VoiceSource::MediaFolder, "# Voice Memo\n\n*Pending transcription...*"},
  };
  for (const auto& c : cases) {
    // The path and both times are carried over without being parsed, so placeholders such as "now"
    // are enough here.
    auto fm =
        pending_media_frontmatter("/m/a.x", c.kind, "2024-03-01T00:30:00+01:00", "now", std::string("me"));
    EXPECT_EQ(fm.status, models::AssetStatus::Pending) << c.kind;
    EXPECT_EQ(fm.media_type, c.media_type) << c.kind;
    EXPECT_EQ(fm.visual_status, c.visual) << c.kind;
    EXPECT_EQ(fm.audio_status, c.audio) << c.kind;
    EXPECT_EQ(fm.voice_source, c.voice) << c.kind;
    EXPECT_EQ(fm.registry_source, "cloud");
    EXPECT_EQ(fm.registry_provider, "icloud");
    EXPECT_EQ(fm.identity, "me");
    EXPECT_EQ(pending_media_body(c.kind), c.body);
  }
}

TEST(PendingMediaNoteTest, OneNotePerFileEvenWhenStemsMeet) {
  tavrin::testing::TempDir tmp;
  const fs::path registry = tmp.path() / "Registry";
  // Both files share a stem and are created together, so they ask for the same dated note path and
  // differ only in their folder.
  const fs::path a = tmp.path() / "one" / "IMG_0001.mp3";
  const fs::path b = tmp.path() / "two" / "IMG_0001.mp3";
  write_file(a, "ID3 a");
  write_file(b, "ID3 b");

  auto first = create_pending_media_asset(registry, "me/local/pc", a, "audio", std::nullopt);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_TRUE(first->created);
  EXPECT_EQ(first->note_path.filename(), "IMG_0001.md");
  // Only the start of the path is compared, because the year, month and day folders follow from
  // the capture time.
  EXPECT_TRUE(first->note_path.string().starts_with((registry / "me/local/pc/media").string()));
  const std::string text = read_file(first->note_path);
  // The body text has no final newline; the renderer supplies the one expected here.
  EXPECT_TRUE(text.ends_with("---\n\n# Voice Memo\n\n*Pending transcription...*\n")) << text;

  // The same file again: its note is there, untouched.
  write_file(first->note_path, text + "edited\n");
  auto again = create_pending_media_asset(registry, "me/local/pc", a, "audio", std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created);
  EXPECT_EQ(again->note_path, first->note_path);
  // The appended line would be lost if the second call rewrote the note, so this shows more than
  // the created flag does.
  EXPECT_EQ(read_file(first->note_path), text + "edited\n");

  // Another file of that stem and day gets a name of its own, once.
  auto other = create_pending_media_asset(registry, "me/local/pc", b, "audio", std::nullopt);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->created);
  // The suffix comes from the path text, not from a counter or the file's content, so a later call
  // for the same file arrives at the same name.
  EXPECT_EQ(other->note_path.filename(), "IMG_0001-" + utils::xxh3_hex(b.string()).substr(0, 8) + ".md");
  EXPECT_EQ(utils::parse_asset_frontmatter(read_file(other->note_path))->source_file, b.string());
  // This call first meets the note of `a` at the plain name, then finds its own note at the
  // suffixed one and returns that.
  auto other_again = create_pending_media_asset(registry, "me/local/pc", b, "audio", std::nullopt);
  ASSERT_TRUE(other_again);
  EXPECT_FALSE(other_again->created);
  EXPECT_EQ(other_again->note_path, other->note_path);

  // The bytes FF and FE never occur in UTF-8. The file is not created, since the name is checked
  // before anything is opened; a later check would give the timestamp error instead.
  auto nameless =
      create_pending_media_asset(registry, "me/local/pc", tmp.path() / "\xff\xfe.mp3", "audio", std::nullopt);
  ASSERT_FALSE(nameless);
  EXPECT_EQ(nameless.error().to_string(), "Invalid media filename");
}

}  // namespace
}  // namespace tavrin::services
