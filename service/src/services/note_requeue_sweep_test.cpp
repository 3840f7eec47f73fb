/*
 * Covers the sweep at two levels. Tables of literal note texts go straight to the two rewrite
 * functions, where a missing result means the note is left alone. The fixture tests then run the
 * whole sweep over real files in a temporary folder and compare what is on disk with what was
 * there before. Most of them also look for stray temporary files, because a sweep that replaces a
 * note by renaming must not leave its sibling behind. One test stops the sweep just before its
 * rename and asks what the vault sync would commit.
 */
#include "services/note_requeue_sweep.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "services/vault/vault_test_support.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "testing/temporaries.h"
#include "utils/files/atomic_write.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// The body repeats the searched phrase, ends that line in CR LF and holds another "---" line, so a
// rewrite that reaches past the first closing marker or normalises line ends no longer matches the
// expected text.
constexpr std::string_view kProcessingNote =
    "---\nstatus: processing\nvisual_status: processing\ncaptured_at: 2024-05-01\n---\n\n"
    "# Photo\nbody with visual_status: processing\r\n---\ntrailing\n";

// One row of either table below. `what` is printed when the row fails, and an `expected` of none
// means the rewrite must decline the note, which is different from returning the same text.
struct CaptionCase {
  const char* what;
  std::string text;
  std::optional<std::string> expected;
};

TEST(RequeueProcessingCaption, RewritesOnlyUnlockedProcessingFrontmatter) {
  // Each refused text differs from an acceptable note in one respect, so a failure points at the
  // rule that broke. The first and last rows show that `status` follows along only when its line
  // matches exactly: with two blanks after the colon it stays, while `visual_status` beside it
  // still becomes pending.
  const std::vector<CaptionCase> cases = {
      {"both states back to pending, body byte for byte", std::string(kProcessingNote),
       "---\nstatus: pending\nvisual_status: pending\ncaptured_at: 2024-05-01\n---\n\n"
       "# Photo\nbody with visual_status: processing\r\n---\ntrailing\n"},
      {"a lock line keeps it", "---\nvisual_status: processing\nlock: host:42:1700000000\n---\nbody\n",
       std::nullopt},
      {"processing only in the body", "---\nstatus: done\n---\nvisual_status: processing\n", std::nullopt},
      {"byte-order mark before the marker", "\xEF\xBB\xBF---\nvisual_status: processing\n---\n",
       std::nullopt},
      {"first marker ends in CR LF", "---\r\nvisual_status: processing\r\n---\r\n", std::nullopt},
      {"two blanks after the colon", "---\nvisual_status:  processing\nstatus: processing\n---\n",
       std::nullopt},
      {"a trailing blank", "---\nvisual_status: processing \n---\n", std::nullopt},
      {"no closing marker", "---\nvisual_status: processing\n", std::nullopt},
      {"a status line with two blanks stays as it is",
       "---\nvisual_status: processing\nstatus:  processing\n---\n",
       "---\nvisual_status: pending\nstatus:  processing\n---\n"},
  };
  // The expectation does not stop the test, so one run reports every failing row.
  for (const auto& c : cases) EXPECT_EQ(requeue_processing_caption(c.text), c.expected) << c.what;
}

TEST(RetryUnreachableCaptionNote, PutsBackOnlyFailuresOfAnUnreachableEngine) {
  const std::string swiftlm =
      "caption_error: 'Failed to generate caption: Failed to POST to SwiftLM /v1/chat/completions: "
      "Connection refused'";
  const std::string ollama =
      "caption_error: 'Failed to generate caption: Failed to send request to Ollama: eof'";
  // The body carries a line that would count as an unreachable-engine error inside the
  // frontmatter. It has to survive in the first case, which shows that lines are dropped only
  // above the closing marker.
  const std::string body =
      "\n# Photo\ncaption_error: 'Failed to generate caption: Failed to POST to SwiftLM\n";
  // The error line stands after the failed line in the first case and before it in the second, so
  // the result may not depend on their order. The refusals take away one condition at a time: the
  // failed state, the cause, the place in the frontmatter, the frontmatter itself and the exact
  // spelling of the line.
  const std::vector<CaptionCase> cases = {
      {"SwiftLM unreachable: pending, error line gone, rest byte for byte",
       "---\nstatus: done\nvisual_status: failed\n" + swiftlm + "\ntaken: 2024\n---\n" + body,
       "---\nstatus: done\nvisual_status: pending\ntaken: 2024\n---\n" + body},
      {"Ollama unreachable", "---\n" + ollama + "\nvisual_status: failed\n---\n",
       "---\nvisual_status: pending\n---\n"},
      {"not marked failed", "---\nvisual_status: done\n" + swiftlm + "\n---\n", std::nullopt},
      {"another cause of failure",
       "---\nvisual_status: failed\ncaption_error: 'Failed to generate caption: Failed to parse JSON'\n---\n",
       std::nullopt},
      {"only in the body", "---\nvisual_status: failed\n---\n" + swiftlm + "\n", std::nullopt},
      {"no frontmatter", swiftlm + "\nvisual_status: failed\n", std::nullopt},
      {"failed line with a trailing blank", "---\nvisual_status: failed \n" + swiftlm + "\n---\n",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_unreachable_caption_note(c.text), c.expected) << c.what;
}

class RequeueSweepTest : public ::testing::Test {
 protected:
  // Writes a file at a path relative to the swept folder and returns its full path for later
  // reads.
  fs::path note(const std::string& rel, std::string_view text) {
    testing::write_file(dir_ / rel, text);
    return dir_ / rel;
  }
  std::vector<std::string> leftovers() { return tavrin::testing::left_over_temporaries(dir_.path()); }
  testing::TempDir dir_;
  // A separate temporary folder that is not below the swept root, so its files can be reached from
  // there only through symbolic links.
  testing::TempDir outside_;
};

// Killed between writing the re-queued note and renaming it into place: the note stays as it
// was, and the temporary file left behind is never committed by the vault sync.
TEST_F(RequeueSweepTest, ASweepKilledBeforeItsRenameLeavesNothingTheSyncCommits) {
  auto n = note("Notes/n.md", kProcessingNote);
  // An assertion rather than an expectation, since the checks after it mean nothing unless the
  // sweep really was stopped before renaming over this note.
  ASSERT_TRUE(vault::testing::killed_before_rename(n, [&] {
    (void)requeue_matching_notes(dir_.path(), "visual_status: processing", requeue_processing_caption);
  }));
  EXPECT_EQ(testing::read_file(n), kProcessingNote);
  // Exactly one leftover shows that the stop came after the temporary file was made; with none,
  // the commit check below would prove nothing.
  EXPECT_EQ(leftovers().size(), 1u);
  EXPECT_EQ(vault::testing::next_sync_commits(dir_.path()), "Notes/n.md\n");
}

TEST_F(RequeueSweepTest, RewritesMatchingNoteFilesAndNothingElse) {
  auto deep = note("me/cloud/icloud/photos/2024/a.md", kProcessingNote);
  // This note contains the phrase, so the text search lets it through and it is the rewrite that
  // turns it down because of the lock line.
  auto locked = note("me/photos/b.md", "---\nvisual_status: processing\nlock: h:1:2\n---\n");
  // The extension is compared exactly, so neither "MD" nor "markdown" counts, although both files
  // hold text that would be rewritten.
  auto upper = note("me/photos/c.MD", kProcessingNote);
  auto longer = note("me/photos/d.markdown", kProcessingNote);
  // Reached only through links: a linked folder and a linked note.
  testing::write_file(outside_ / "linked/e.md", kProcessingNote);
  fs::create_directory_symlink(outside_ / "linked", dir_ / "me/linked");
  fs::create_symlink(outside_ / "linked/e.md", dir_ / "me/photos/f.md");

  // Of all the files set up above, just the deeply nested note qualifies, hence a count of one.
  EXPECT_EQ(requeue_matching_notes(dir_.path(), "visual_status: processing", requeue_processing_caption), 1u);
  EXPECT_THAT(testing::read_file(deep), HasSubstr("visual_status: pending\n"));
  EXPECT_EQ(testing::read_file(locked), "---\nvisual_status: processing\nlock: h:1:2\n---\n");
  for (const auto& untouched : {upper, longer, outside_ / "linked/e.md"})
    EXPECT_EQ(testing::read_file(untouched), kProcessingNote) << untouched;
  EXPECT_TRUE(leftovers().empty());
  // The second sweep finds nothing left to do.
  EXPECT_EQ(requeue_matching_notes(dir_.path(), "visual_status: processing", requeue_processing_caption), 0u);
}

TEST_F(RequeueSweepTest, ANoteWrittenWhileTheSweepWorksKeepsTheWritersText) {
  auto photo = note("me/photos/a.md", kProcessingNote);
  // The worker's text no longer contains the phrase, so it cannot be mistaken for a note the sweep
  // rewrote.
  const std::string worker_text = "---\nvisual_status: done\ncaption: a dog\n---\n";
  // The rewrite runs between the sweep's read and its rename: a worker writes the note then.
  auto racing = [&](std::string_view text) {
    // The rewrite still receives the text read earlier and returns a changed note for it. What
    // prevents the replacement is therefore the comparison with the file's present content, and a
    // skipped note is not counted.
    testing::write_file(photo, worker_text);
    return requeue_processing_caption(text);
  };
  EXPECT_EQ(requeue_matching_notes(dir_.path(), "visual_status: processing", racing), 0u);
  EXPECT_EQ(testing::read_file(photo), worker_text);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(RequeueSweepTest, SkipsNotesThatAreNotTextAndKeepsPermissions) {
  // The length of 36 takes in the whole literal: 4 bytes for the opening marker, 26 for the status
  // line, 4 for the closing marker and the two last bytes, which are not valid UTF-8. Without
  // those two the note would qualify for the rewrite.
  auto binary = note("me/photos/bin.md", std::string("---\nvisual_status: processing\n---\n\xFF\xFE", 36));
  auto plain = note("me/photos/ok.md", kProcessingNote);
  // Renaming puts a new file in the note's place, so the mode survives only if it is carried over
  // to the temporary sibling. Read and write for the owner plus read for the group is set
  // explicitly to make a loss visible.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(requeue_matching_notes(dir_.path(), "visual_status: processing", requeue_processing_caption), 1u);
  EXPECT_EQ(fs::status(plain).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_THAT(testing::read_file(binary), HasSubstr("processing"));
}

TEST_F(RequeueSweepTest, AFailedRenameLeavesTheNoteAndNoTemporaryFile) {
  auto photo = note("me/photos/a.md", kProcessingNote);
  // A folder that may not be written: the temporary sibling cannot be made.
  fs::permissions(dir_ / "me/photos", fs::perms::owner_read | fs::perms::owner_exec);
  // A superuser can write here whatever the mode says, and then the failure this test needs would
  // not happen.
  if (::access((dir_ / "me/photos").c_str(), W_OK) == 0)
    GTEST_SKIP() << "running with rights that ignore modes";
  EXPECT_EQ(requeue_matching_notes(dir_.path(), "visual_status: processing", requeue_processing_caption), 0u);
  // Write access is given back so that the temporary folder can be emptied afterwards. The check
  // above is an expectation, so this line is reached even when it fails.
  fs::permissions(dir_ / "me/photos", fs::perms::owner_all);
  EXPECT_EQ(testing::read_file(photo), kProcessingNote);
  EXPECT_TRUE(leftovers().empty());
}

TEST(CollectMarkdownFiles, AMissingFolderAddsNothing) {
  std::vector<fs::path> found;
  // The call has to return normally: an exception from walking a folder that does not exist would
  // fail the test.
  collect_markdown_files("/nonexistent/quobel-notes", found);
  EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace tavrin::services
