/*
 * Checks the dated names and paths against fixed capture times, the stamp parser against
 * well-formed and broken names, and the identity lookups against scratch folders or plain path
 * text. Log captures confirm which calls warn and which stay quiet.
 */
#include "utils/dated_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/log_capture.h"
#include "testing/temp_dir.h"

namespace tavrin::utils {
namespace {
namespace fs = std::filesystem;

// 01:30 at +02:00 is 23:30 UTC the day before, so the day in the name and in the folders must
// change along with the hour.
TEST(DatedPathsTest, StampsAreUtc) {
  EXPECT_EQ(voice_memo_filename_stamp("2024-05-06T01:30:00+02:00", "abcdef0123456789"),
            "20240505 233000-ABCDEF01");
  EXPECT_EQ(voice_memo_filename_stamp("2024-05-06 07:08:09Z", "abc"), "20240506 070809-ABC");
  EXPECT_EQ(voice_dated_path("/r", "2024-05-06T01:30:00+02:00", "memo"),
            fs::path("/r/voice/2024/05/05/memo.md"));
  // A year below 1000 keeps its leading zero, so year folders stay four digits wide.
  EXPECT_EQ(dated_media_file_path("/r", "me", "0999-01-02T00:00:00Z", "p"),
            fs::path("/r/me/media/0999/01/02/p.md"));
  EXPECT_EQ(voice_dated_path_in_folder("/r", "me", "2024-12-31T23:59:59Z", "v"),
            fs::path("/r/me/voice/2024/12/31/v.md"));
}

TEST(DatedPathsTest, UnreadableCaptureTimeWarnsOnlyForPaths) {
  log::LogCapture capture;
  auto stamp = voice_memo_filename_stamp("", "id");
  // The stamp holds the current time, which the test cannot know, so only its length is compared.
  EXPECT_EQ(stamp.size(), std::string("20240506 070809-ID").size());
  // Must come before the path call below, whose warning lands in the same capture.
  EXPECT_TRUE(capture.lines().empty());
  voice_dated_path("/r", "", "memo");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.contains("Failed to parse date '', using current date"));
}

TEST(DatedPathsTest, FileNamesReadBack) {
  const std::string s = "20240506 050809";
  // Rejected in turn: month 13, an empty id after extra text, an underscore in place of the space,
  // a time one digit short (its dash sits at index 14), an empty id, and a non-ASCII digit whose
  // extra bytes push the space off index 8.
  struct {
    std::string name;
    bool ok;
    const char* when;
    const char* id;
  } cases[] = {
      {s + "-ABCDEF01", true, "2024-05-06T05:08:09Z", "ABCDEF01"},
      {s + "xyz-ID", true, "2024-05-06T05:08:09Z", "ID"},
      {s + "-a-b", true, "2024-05-06T05:08:09Z", "a-b"},
      {"20241306 050809-ID", false, "", ""},
      {s + "ab-", false, "", ""},
      {"20240506_050809-ID", false, "", ""},
      {"20240506 05080-ID", false, "", ""},
      {s + "-", false, "", ""},
      {"2024050६ 050809-ID", false, "", ""},
  };
  for (const auto& c : cases) {
    auto got = voice_memo_filename_datetime(c.name);
    // Stops the test at the first wrong verdict and prints the name that caused it.
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (got) {
      EXPECT_EQ(got->first, c.when);
      EXPECT_EQ(got->second, c.id);
    }
  }
}

TEST(DatedPathsTest, IdentityFoldersExistingOnceEach) {
  const ::tavrin::testing::TempDir base_scratch("identity-dirs");
  const fs::path base = base_scratch.path();
  // The only photos folder made here; both lookups below must end at it.
  fs::create_directories(base / "me" / "local" / "box" / "photos");
  auto same = identity_leaf_dirs(base, std::string("me/local/box"), "photos", "box");
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0], base / "me/local/box" / "photos");

  // The cloud folder does not exist, so the sole result comes from the root "me" and the machine
  // "box".
  auto cloud = identity_leaf_dirs(base, std::string("me/cloud/icloud"), "photos", "box");
  ASSERT_EQ(cloud.size(), 1u);
  EXPECT_EQ(cloud[0], base / "me" / "local" / "box" / "photos");

  log::LogCapture capture;
  EXPECT_TRUE(identity_leaf_dirs(base, std::nullopt, "voice", "box").empty());
  EXPECT_TRUE(capture.contains("No current identity set, cannot determine voice directories for processing"));
}

TEST(DatedPathsTest, PathInIdentityFolderIsATextPrefixBelowTheBase) {
  // These paths need not exist, since the function reads nothing from the disk.
  const fs::path base = "/v/Registry";
  const std::optional<std::string> pc = std::string("alice/local/pc");
  struct Case {
    const char* path;
    std::optional<std::string> folder;
    bool inside;
  } cases[] = {
      {"/v/Registry/alice/local/pc/voice/x.md", pc, true},
      {"/v/Registry/alice/local/pc2/x.md", pc, true},  // plain prefix, not folder by folder
      {"/v/Registry/./alice//local/pc/x.md", pc, true},
      {"/v/Registry/bob/local/pc/x.md", pc, false},
      {"/v/Registry/alice/cloud/icloud/x.md", pc, false},
      {"/v/Registry", pc, false},
      {"/v/Other/bob/x.md", pc, true},  // outside the base
      {"/v/RegistryX/bob/x.md", pc, true},
      {"/v/Registry/bob/x.md", std::nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_in_identity_folder(c.path, base, c.folder), c.inside) << c.path;
  }
  // The base's trailing slash adds an empty last component. Were it not skipped, it would differ
  // from "bob", and the path would count as outside, giving true.
  EXPECT_FALSE(path_in_identity_folder("/v/Registry/bob/x.md", "/v/Registry/", pc));
}

TEST(DatedPathsTest, IdentityMediaFolderOnlyWhenItIsAFolder) {
  const ::tavrin::testing::TempDir base_scratch("identity-media");
  const fs::path base = base_scratch.path();
  fs::create_directories(base / "me/local/box/media");
  fs::create_directories(base / "you/local/box");
  // The temporary stream closes at the end of this statement, leaving a regular file under the
  // name "media", which must not be taken for a folder.
  std::ofstream(base / "you/local/box/media") << "a file";
  EXPECT_EQ(identity_media_dirs(base, std::string("me/local/box")),
            std::vector<fs::path>{base / "me/local/box" / "media"});
  EXPECT_TRUE(identity_media_dirs(base, std::string("you/local/box")).empty());
  EXPECT_TRUE(identity_media_dirs(base, std::string("nobody/local/box")).empty());
  // Started only now, so the message can come from no call but the one without an identity.
  log::LogCapture capture;
  EXPECT_TRUE(identity_media_dirs(base, std::nullopt).empty());
  EXPECT_TRUE(capture.contains("No current identity set, cannot determine media directories for processing"));
}

}  // namespace
}  // namespace tavrin::utils
