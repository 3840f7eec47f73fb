/*
 * Checks the migration preview against small vaults laid out in a temporary folder. Each test
 * writes folders or notes below Registry or changes the configuration held in memory, then
 * compares the preview's lists, percentages, score and recommended index. The configuration is
 * handed straight to preview_v4_migration, so nothing is loaded or saved. Directory listing order
 * is not fixed, so checks on several folders are written to hold in any order.
 */
#include "services/legacy/v4_migration_preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {
namespace fs = std::filesystem;
using ::tavrin::testing::write_file;

class V4PreviewTest : public ::testing::Test {
 protected:
  V4PreviewTest() {
    config_.tavrin_path = dir_.path().string();
    fs::create_directories(registry());
  }
  fs::path registry() const { return dir_.path() / "Registry"; }
  // Writes `count` notes numbered from `first`, as in 0003.md. A second call into the same folder
  // needs a higher `first`, or it overwrites the earlier notes.
  void notes(const fs::path& folder, int count, const std::string& text, int first = 0) {
    for (int i = first; i < first + count; ++i) write_file(folder / fmt::format("{:04}.md", i), text);
  }
  V4MigrationPreview preview() const { return preview_v4_migration(config_); }

  ::tavrin::testing::TempDir dir_;
  models::AppConfig config_ = models::app_config_default();
};

TEST_F(V4PreviewTest, CurrentLayoutOrRecordedMigrationNeedsNothing) {
  for (const char* name : {"time", "media", "breadcrumbs"}) fs::create_directories(registry() / name);
  auto p = preview();
  EXPECT_FALSE(p.needs_migration);
  EXPECT_TRUE(p.old_folders.empty() && p.legacy_dirs.empty());
  EXPECT_EQ(p.identity_id, "");

  // These notes would be listed by a scan, so the empty list below shows that the recorded
  // migration ends the preview before it.
  notes(registry() / "photos", 2, "x\n");
  config_.identities.push_back({"ana", "Ana", "", true, std::nullopt});
  config_.active_identity_id = "ana";
  config_.completed_migrations = {"v4_identity_source_model"};
  p = preview();
  EXPECT_FALSE(p.needs_migration);
  EXPECT_TRUE(p.legacy_dirs.empty());
  EXPECT_EQ(p.identity_id, "ana");
  EXPECT_EQ(p.identity_display_name, "Ana");
  EXPECT_TRUE(p.identity_exists);
}

TEST_F(V4PreviewTest, OldFoldersAndLegacyFoldersAreFound) {
  // Found by its eight-hex name alone, though empty; notes-old has neither such a name nor media
  // inside, and personal is passed over in spite of its photos.
  fs::create_directories(registry() / "3f9a0c21");
  fs::create_directories(registry() / "notes-old");
  fs::create_directories(registry() / "voice-keeper/voice");
  fs::create_directories(registry() / "personal/photos");
  fs::create_directories(registry() / "photos");  // no notes: not listed, but it starts the scan
  write_file(registry() / "3f9a0c22", "a file, not a folder");
  notes(registry() / "voice", 3, "x\n");

  auto p = preview();
  EXPECT_TRUE(p.needs_migration);
  std::vector<std::string> names;
  for (const auto& f : p.old_folders) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"3f9a0c21", "voice-keeper"}));
  // Neither folder holds a note, so all fields besides the name keep their zero defaults.
  for (const auto& f : p.old_folders) EXPECT_EQ(f, (OldFolderInfo{f.name}));
  EXPECT_EQ(p.legacy_dirs, (std::vector<LegacyDirInfo>{{"voice", 3}}));
  EXPECT_EQ(p.identity_id, "personal");
  EXPECT_EQ(p.identity_display_name, "Personal");
  EXPECT_FALSE(p.identity_exists);
}

TEST_F(V4PreviewTest, KnownAccountsWithoutIdentitiesArePendingEvenWhenEmpty) {
  // An account with no identity makes the migration pending by configuration alone, with nothing
  // found on the disk.
  config_.known_accounts.push_back({"a", "A", "", "t", "s", "", ""});
  auto p = preview();
  EXPECT_TRUE(p.needs_migration);
  EXPECT_TRUE(p.old_folders.empty() && p.legacy_dirs.empty());
}

TEST_F(V4PreviewTest, ProgressIsMeasuredFromTheHeadOfEachNote) {
  const fs::path old = registry() / "a1b2c3d4";
  // 3 of 7 voice notes transcribed; one has the line only as its eleventh line.
  notes(old / "voice/2024", 3, "---\naudio_status: done\n---\n");
  notes(old / "voice/2024", 3, "---\naudio_status: pending\n---\n", 3);
  std::string ten_lines;
  // Fills the ten lines that are read of a voice note, so the status after them is not seen.
  for (int i = 0; i < 10; ++i) ten_lines += "x\n";
  write_file(old / "voice/2024/late.md", ten_lines + "audio_status: done\n");
  // 4 photo notes: captioned 2 (one with CRLF), triaged 1, done 1; one caption on line 41.
  notes(old / "photos/2023", 1, "---\r\ncaption: a\r\nvisual_status: done\r\n---\r\n");
  notes(old / "photos/2024", 1, "---\ncaption: b\ntriage_status: keep\n---\n", 1);
  std::string forty_lines;
  for (int i = 0; i < 40; ++i) forty_lines += "x\n";
  notes(old / "photos/2024", 1, forty_lines + "caption: late\n", 2);
  notes(old / "photos/2025", 1, "---\n---\n", 3);

  auto p = preview();
  ASSERT_EQ(p.old_folders.size(), 1u);
  const auto& f = p.old_folders[0];
  EXPECT_EQ(f.voice_count, 7u);
  // 3 * 100 / 7 = 42, rounded down.
  EXPECT_EQ(f.voice_transcribed_pct, 42);
  EXPECT_EQ(f.photo_count, 4u);
  EXPECT_EQ(f.captioned_pct, 50);
  EXPECT_EQ(f.triaged_pct, 25);
  EXPECT_EQ(f.processed_pct, 25);
  // (336 + 350 + 125) / 20 = 811 / 20 = 40; the processed share takes no part.
  EXPECT_EQ(f.enrichment_score, (8 * 42 + 7 * 50 + 5 * 25) / 20);
}

TEST_F(V4PreviewTest, PhotoSampleIsCappedAndTheRicherLaterFolderIsRecommended) {
  // Two folders scoring alike: the later one in listing order wins the tie.
  notes(registry() / "aaaaaaaa/voice", 1, "audio_status: done\n");
  notes(registry() / "bbbbbbbb/voice", 1, "audio_status: done\n");
  auto tie = preview();
  ASSERT_EQ(tie.old_folders.size(), 2u);
  EXPECT_EQ(tie.old_folders[0].enrichment_score, tie.old_folders[1].enrichment_score);
  EXPECT_EQ(tie.recommended_primary_idx, 1u);

  // 250 photos: at most 200 are read, and the shares are over the sample.
  notes(registry() / "cccccccc/photos/2024", 250, "caption: x\n");
  // Voice 100 and captioned 100 with nothing triaged score (800 + 700) / 20 = 75, above the 40 of
  // the other two.
  notes(registry() / "cccccccc/voice", 1, "audio_status: done\n");
  auto p = preview();
  const auto it = std::find_if(p.old_folders.begin(), p.old_folders.end(),
                               [](const OldFolderInfo& f) { return f.name == "cccccccc"; });
  ASSERT_NE(it, p.old_folders.end());
  EXPECT_EQ(it->photo_count, 250u);
  EXPECT_EQ(it->captioned_pct, 100);
  EXPECT_EQ(p.recommended_primary_idx, static_cast<std::uint64_t>(it - p.old_folders.begin()));
}

TEST_F(V4PreviewTest, TheSampleIsTwoHundredNotesAndTheLaterBestFolderIsRecommended) {
  // 50 older notes without a caption and 200 newer ones with: only the newer 200 are read.
  notes(registry() / "dddddddd/photos/2023", 50, "title: x\n");
  // Paths are sorted in descending order, so 2024 comes before 2023 and its 200 notes fill the
  // sample. Any note from 2023 in it would push the share below 100.
  notes(registry() / "dddddddd/photos/2024", 200, "caption: x\n");
  auto sampled = preview();
  ASSERT_EQ(sampled.old_folders.size(), 1u);
  EXPECT_EQ(sampled.old_folders[0].captioned_pct, 100);

  // Scores 40 (voice done), 55 and 55 (all captioned, four of five triaged).
  fs::remove_all(registry() / "dddddddd");
  notes(registry() / "aaaaaaaa/voice", 2, "audio_status: done\n");
  for (const char* name : {"bbbbbbbb", "cccccccc"}) {
    // Captioned 5 of 5 and triaged 4 of 5 give (700 + 400) / 20 = 55.
    notes(registry() / name / "photos", 4, "caption: x\ntriage_status: done\n");
    notes(registry() / name / "photos", 1, "caption: x\n", 4);
  }
  auto p = preview();
  ASSERT_EQ(p.old_folders.size(), 3u);
  std::vector<int> scores;
  std::size_t last_best = 0;
  for (std::size_t i = 0; i < p.old_folders.size(); ++i) {
    scores.push_back(p.old_folders[i].enrichment_score);
    // Overwritten at each 55, so it ends at the later of the two whatever the listing order.
    if (p.old_folders[i].enrichment_score == 55) last_best = i;
  }
  std::sort(scores.begin(), scores.end());
  EXPECT_EQ(scores, (std::vector<int>{40, 55, 55}));
  EXPECT_EQ(p.recommended_primary_idx, last_best);
}

TEST_F(V4PreviewTest, AFifoOrAHugeNoteIsCountedButNotReadWhole) {
  // A FIFO and a sparse file far larger than any note's head: neither hangs nor fills memory,
  // and each counts as a note whose progress is unknown. A note cut mid-character is unread.
  const fs::path old = registry() / "a1b2c3d4";
  notes(old / "voice", 1, "audio_status: done\n");
  ASSERT_EQ(::mkfifo((old / "voice/pipe.md").c_str(), 0600), 0);
  notes(old / "photos/2024", 1, "caption: a\n");
  ASSERT_EQ(::mkfifo((old / "photos/2024/pipe.md").c_str(), 0600), 0);
  // The last byte opens a two-byte UTF-8 character that never ends, so the note counts but its
  // caption does not.
  write_file(old / "photos/2024/cut.md", "caption: caf\xc3");
  fs::create_directories(old / "photos/2025");
  {
    std::ofstream huge(old / "photos/2025/huge.md");
    huge << "caption: long ";
  }
  // Extends the file with zero bytes to 1 GiB without a line feed, so its first line runs past the
  // 1 MiB head and yields no lines.
  fs::resize_file(old / "photos/2025/huge.md", std::uintmax_t{1} << 30);

  auto p = preview();
  ASSERT_EQ(p.old_folders.size(), 1u);
  const auto& f = p.old_folders[0];
  EXPECT_EQ(f.voice_count, 2u);
  EXPECT_EQ(f.voice_transcribed_pct, 50);
  EXPECT_EQ(f.photo_count, 4u);
  // Read: the captioned note only; the huge one's single line is cut by the head's end.
  EXPECT_EQ(f.captioned_pct, 25);
}

}  // namespace
}  // namespace tavrin::services
