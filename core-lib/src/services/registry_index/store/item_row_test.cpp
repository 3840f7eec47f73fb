/*
 * Feeds small notes through build_item_row and checks the row columns that come out. Most tests go
 * through row_of, which writes the note to disk first, because the folder in the path takes part
 * in the result as well as the frontmatter. The others write their own files to reach body text,
 * failures and unusual modification times.
 */
#include "services/registry_index/store/item_row.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "services/registry_index/test_support.h"

namespace tavrin::services {
namespace {

using testing::ScratchDir;
using testing::write_file;

// The static folder outlives each call, so calls with the same `folder` overwrite one note and the
// row is copied out before the next. A failed build is recorded as a test failure and gives an
// empty row, so the caller's own checks still run.
RegistryItemRow row_of(const std::string& frontmatter, const std::string& folder = "photos") {
  static ScratchDir dir;
  auto path = dir / (folder + "/note.md");
  write_file(path, "---\n" + frontmatter + "---\n# Note\n");
  auto row = build_item_row(path);
  EXPECT_TRUE(row) << row.error().to_string();
  return row ? *row : RegistryItemRow{};
}

TEST(ItemRowTest, EnumsAreStoredAsLowerCasedVariantNames) {
  auto r = row_of(
      "status: processing\nvisual_status: not_applicable\naudio_status: cancelled\n"
      "voice_source: documents_folder\ntriage_status: done\n");
  EXPECT_EQ(r.status, "processing");
  // The underscore goes with the lower-casing, while voice_source below keeps the capitals of its
  // variant name.
  EXPECT_EQ(r.visual_status, "notapplicable");
  EXPECT_EQ(r.audio_status, "cancelled");
  EXPECT_EQ(r.voice_source, "LegacyDocumentsFolder");
  EXPECT_EQ(r.triage_status, "done");
  EXPECT_EQ(row_of("status: done\nvoice_source: app_recorded\n").voice_source, "AppRecorded");
}

TEST(ItemRowTest, CaptureTimes) {
  struct Case {
    std::string frontmatter;
    std::optional<std::int64_t> captured_at;
  } cases[] = {
      {"captured_at: 2024-03-10\n", 1710028800},  // a bare date is midnight UTC
      {"captured_at: 2024-03-10T08:15:00Z\n", 1710058500},
      {"captured_at: 2024-03-10T08:15:00.900Z\n", 1710058500},  // fraction dropped
      {"captured_at: \"2024-03-10T09:15:00+01:00\"\n", 1710058500},
      {"captured_at: yesterday\n", std::nullopt},
      {"md_created_at: 2024-03-10T08:15:00\n", 1710058500},
      {"captured_at: 1970-01-01T00:00:00Z\n", std::nullopt},  // at the epoch counts as none
      {"", std::nullopt},
  };
  // Midnight is 1710028800, and 8 h 15 min adds 29,700 s, which gives 1710058500. The +01:00 case
  // reaches the same second from 09:15 local time.
  for (const auto& c : cases)
    EXPECT_EQ(row_of("status: done\n" + c.frontmatter).captured_at, c.captured_at) << c.frontmatter;
  EXPECT_EQ(row_of("status: done\ncaption_retry_after: 2024-03-10T08:15:00.5Z\n").caption_retry_after,
            1710058500);
}

TEST(ItemRowTest, ListsIdentityAndLocation) {
  auto r = row_of(
      "status: done\nlife_domains: []\npeople:\n  - Ann\n  - Bo\naccount_id: acct\n"
      "latitude: 0\nlongitude: 0\n");
  // An empty list is stored as an empty string, but a key that is absent, like albums, stays null.
  EXPECT_EQ(r.life_domains, "");
  EXPECT_EQ(r.people, "Ann,Bo");
  EXPECT_EQ(r.albums, std::nullopt);
  EXPECT_EQ(r.identity_id, "acct");
  EXPECT_EQ(r.latitude, std::nullopt);  // null island is no location
  EXPECT_EQ(r.no_location, true);
  // With both keys present, identity wins over account_id.
  EXPECT_EQ(row_of("status: done\nidentity: me\naccount_id: acct\n").identity_id, "me");
}

TEST(ItemRowTest, ItemKindAndBodyTranscription) {
  auto r = row_of("status: done\nmedia_type: video\n", "me/voice");
  // The voice folder outranks media_type; the same frontmatter under photos is a video.
  EXPECT_EQ(r.item_type, "voice_memo");
  EXPECT_EQ(row_of("status: done\nmedia_type: video\n").item_type, "video");

  static ScratchDir dir;
  auto path = dir / "voice/memo.md";
  write_file(path, "---\nstatus: done\n---\n## Transcription\n\nHello there.\n\n## Notes\nx\n");
  auto memo = build_item_row(path);
  ASSERT_TRUE(memo);
  // The text stops at the next heading and loses the blank lines around it.
  EXPECT_EQ(memo->transcription, "Hello there.");
  EXPECT_EQ(memo->file_path, path.string());
  EXPECT_GT(memo->file_mtime, 0);
}

TEST(ItemRowTest, UnreadableOrFrontmatterlessNotesFail) {
  ScratchDir dir;
  EXPECT_FALSE(build_item_row(dir / "missing.md"));
  write_file(dir / "plain.md", "# no frontmatter\n");
  auto r = build_item_row(dir / "plain.md");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "No frontmatter found in markdown");
}

TEST(ItemRowTest, ModificationTimeBeforeEpochIsZero) {
  ScratchDir dir;
  auto path = dir / "old.md";
  write_file(path, "x");
  struct timespec times[2] = {{-1000, 0}, {-1000, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) GTEST_SKIP() << "file system refuses old times";
  EXPECT_EQ(file_mtime_seconds(path), 0);
  // A missing file gives 0 too, so 0 does not tell an old file from an absent one.
  EXPECT_EQ(file_mtime_seconds(dir / "missing.md"), 0);
}

}  // namespace
}  // namespace tavrin::services
