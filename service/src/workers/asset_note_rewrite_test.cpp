/*
 * Checks where the body of a note begins and when a rewrite touches the note on disk. The rewrite
 * cases use real files in a temporary folder and compare both the returned value and the text left
 * behind.
 */
#include "workers/asset_note_rewrite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/host.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;

namespace tavrin::workers {
namespace {

// An unclosed frontmatter, or a first line of "------", leaves the whole text as body. In the last
// case "--- words" does close it, and the rest of that line is dropped too.
TEST(NoteBodyAfterFrontmatter, Cases) {
  struct Case {
    const char* text;
    const char* body;
  };
  for (const Case& c :
       {Case{"---\na: 1\n---\n\n\nBody\n", "Body\n"}, Case{"---\na: 1\n---", ""},
        Case{"no frontmatter\n---\n", "no frontmatter\n---\n"}, Case{"---\nunclosed\n", "---\nunclosed\n"},
        Case{"------\nx", "------\nx"}, Case{"--", "--"}, Case{"", ""},
        // A "---" inside a value does not close the frontmatter.
        Case{"---\ncaption: a --- b\ntitle: x\n---\n\nBody\n", "Body\n"},
        Case{"---\ncaption: ---\n--- words\nBody", "Body"}})
    EXPECT_EQ(note_body_after_frontmatter(c.text), c.body) << c.text;
}

TEST(RewriteAssetNote, WritesChangedNotesOnlyAndLeavesHeldOnesAlone) {
  tavrin::testing::TempDir dir;
  const auto note = dir.path() / "a.md";
  tavrin::testing::write_file(note, "---\nstatus: done\n---\n\nBody text.\n");
  auto set_people = [](models::AssetFrontmatter& fm) { fm.people = std::vector<std::string>{}; };
  EXPECT_EQ(rewrite_asset_note(note, set_people), NoteUpdate::written);
  const std::string written = tavrin::testing::read_file(note);
  EXPECT_THAT(written, HasSubstr("people: []\n")) << written;
  EXPECT_TRUE(written.ends_with("---\n\nBody text.\n")) << written;
  // The same change renders the same text the second time, so nothing is written.
  EXPECT_EQ(rewrite_asset_note(note, set_people), NoteUpdate::unchanged);
  EXPECT_EQ(rewrite_asset_note(dir.path() / "gone.md", set_people), NoteUpdate::missing);

  const auto held = dir.path() / "held.md";
  // The lock names this host and this process, which is running, so it cannot pass for stale.
  const std::string held_text =
      "---\nstatus: processing\nlock: " + platform::host_name().value_or("unknown") + ":" +
      std::to_string(::getpid()) + ":1\n---\n";
  tavrin::testing::write_file(held, held_text);
  EXPECT_EQ(rewrite_asset_note(held, set_people), NoteUpdate::in_use);
  EXPECT_EQ(tavrin::testing::read_file(held), held_text);

  // The open bracket makes the frontmatter unparsable, which must come back as an error and not as
  // a NoteUpdate.
  tavrin::testing::write_file(note, "---\nstatus: [unclosed\n---\n");
  EXPECT_FALSE(rewrite_asset_note(note, set_people));
}

}  // namespace
}  // namespace tavrin::workers
