// Model file names, the models folder and its one-time move, and the readiness test.
#include "integrations/transcription/whisper_model_files.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/folders.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "utils/web/downloader.h"

namespace tavrin::integrations::transcription {
namespace {

namespace fs = std::filesystem;

// Points the service folders at a scratch directory and records the log lines of the code under
// test. scratch_ comes first because folders_ is built from it.
class WhisperModelFilesTest : public ::testing::Test {
 protected:
  fs::path models() const { return scratch_ / "data/Halvetic/models"; }
  // A file of `size` bytes without writing them.
  void place(const std::string& variant, std::uint64_t size) {
    const fs::path file = models() / whisper_model_file_name(variant);
    // The file is created empty and then stretched, which lets the cases use real model sizes of
    // over a gigabyte.
    tavrin::testing::write_file(file, "");
    fs::resize_file(file, size);
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(scratch_.path(), scratch_ / "data")};
  tavrin::testing::LogLines log_{"tavrin::integrations::transcription::whisper_model_files"};
};

TEST_F(WhisperModelFilesTest, NamesPathAndAddressOfTheDefaultVariant) {
  EXPECT_EQ(whisper_model_file_name("large-v3-turbo"), "ggml-large-v3-turbo.bin");
  auto path = whisper_model_file_path("large-v3-turbo");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, models() / "ggml-large-v3-turbo.bin");
  EXPECT_EQ(utils::download_marker_path(*path).filename(), "ggml-large-v3-turbo.bin.downloading");
  // No catalogue is installed here, so the address comes from the default one, or from a mirror if
  // the environment names one.
  EXPECT_TRUE(
      whisper_model_download_url("large-v3-turbo").ends_with("/resolve/main/ggml-large-v3-turbo.bin"));
  EXPECT_TRUE(whisper_model_download_url("base").starts_with("https://"));
  // The folder exists because the path query above created it. The mask drops the special mode
  // bits, leaving the owner's rights to compare.
  EXPECT_EQ((fs::status(models()).permissions() & fs::perms::all), fs::perms::owner_all);
}

// The backslash is refused on every platform, not just where it separates paths. The empty name
// and the line break cover the other two rules.
TEST_F(WhisperModelFilesTest, NamesThatAreNotPlainAreRefused) {
  for (std::string_view bad : {"../x", "a/b", "..\\x", "", "a\nb"}) {
    auto path = whisper_model_file_path(bad);
    ASSERT_FALSE(path) << bad;
    EXPECT_EQ(path.error().to_string(), fmt::format("Invalid whisper model name '{}'", bad));
    // Tests the Result itself: a bad name is an error here, not a successful "not ready".
    EXPECT_FALSE(whisper_model_status(bad));
    EXPECT_EQ(whisper_model_bytes(bad).present, 0u);
  }
}

TEST_F(WhisperModelFilesTest, ReadinessFollowsMarkerAndMinimumSize) {
  // One row: what lies on disk and the answer expected for it.
  struct Case {
    std::string variant;
    std::optional<std::uint64_t> size;  // none: no file
    bool marker;
    bool ready;
  };
  // The sizes sit on both sides of the 95 % limit: 1,539,000,000 of 1,620,000,000 is ready and one
  // byte less is not; for "large-v3" the limit is 2,945,000,000. "tiny" is above its limit of
  // 71,250,000, so the marker alone holds it back. "tiny.en" has no known size and is ready even
  // when empty.
  const std::vector<Case> cases = {
      {"large-v3-turbo", 1'538'999'999, false, false},
      {"large-v3-turbo", 1'539'000'000, false, true},
      {"large-v3-turbo", 1'600'000'000, false, true},
      {"large-v3-turbo", 1'500'000'000, false, false},
      {"large-v3", 2'944'999'999, false, false},
      {"large-v3", 2'945'000'000, false, true},
      {"tiny.en", 0, false, true},
      {"tiny", 80'000'000, true, false},
      {"base", std::nullopt, true, false},
      {"small", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant + " " + std::to_string(c.size.value_or(0)));
    // Several rows use the same variant, so a file or marker left from an earlier one would spoil
    // the next.
    fs::remove_all(models());
    if (c.size) place(c.variant, *c.size);
    // The marker's presence is what counts; its content is not read by the readiness check.
    if (c.marker)
      tavrin::testing::write_file(models() / (whisper_model_file_name(c.variant) + ".downloading"),
                                  "downloading");
    auto ready = whisper_model_status(c.variant);
    // First that the check itself worked, then its answer: rows that are not ready must still
    // succeed.
    ASSERT_TRUE(ready) << ready.error().to_string();
    EXPECT_EQ(*ready, c.ready);
    EXPECT_EQ(whisper_model_bytes(c.variant).present, c.size.value_or(0));
  }
  // Written by the first row, one byte under the limit.
  EXPECT_TRUE(log_.has(
      "Model large-v3-turbo file size 1538999999 is less than expected 1620000000 (min: 1539000000) - "
      "incomplete download?"));
  EXPECT_TRUE(log_.has("Model tiny has .downloading marker - still downloading"));
  EXPECT_FALSE(
      log_.has("Model base has .downloading marker - still downloading"));  // a missing file comes first
}

TEST_F(WhisperModelFilesTest, ExpectedBytesOfTheKnownVariants) {
  // No file is placed, so this also shows that the expected size is given when nothing is on disk.
  EXPECT_EQ(whisper_model_bytes("large-v3-turbo").expected, 1'620'000'000u);
  EXPECT_EQ(whisper_model_expected_bytes("large"), 3'100'000'000u);
  EXPECT_EQ(whisper_model_expected_bytes("medium"), 1'533'000'000u);
  EXPECT_EQ(whisper_model_expected_bytes("tiny.en"), std::nullopt);
}

// The first call finds just the former folder and moves it whole. The second finds both, so the
// newly written file stays where it is.
TEST_F(WhisperModelFilesTest, TheFormerFolderMovesOnceAndOnlyIntoAMissingNewOne) {
  const fs::path former = scratch_ / "data/Tavrin/models";
  tavrin::testing::write_file(former / "ggml-tiny.bin", "old");
  ASSERT_TRUE(whisper_models_dir());
  EXPECT_EQ(tavrin::testing::read_file(models() / "ggml-tiny.bin"), "old");
  EXPECT_FALSE(fs::exists(former));

  // Writing here brings the former folder back after the move, which sets up the case where both
  // exist.
  tavrin::testing::write_file(former / "ggml-base.bin", "older");
  ASSERT_TRUE(whisper_models_dir());
  EXPECT_TRUE(fs::exists(former / "ggml-base.bin"));
  EXPECT_FALSE(fs::exists(models() / "ggml-base.bin"));
}

TEST_F(WhisperModelFilesTest, AFolderThatCannotBeMadeIsReported) {
  // A plain file stands where the parent folder should be, so "models" cannot be created inside
  // it. There is no former folder, so the move is not tried.
  tavrin::testing::write_file(scratch_ / "data/Halvetic", "a file");
  auto dir = whisper_models_dir();
  ASSERT_FALSE(dir);
  // Just the prefix is compared, because the cause after it is the system's own wording.
  EXPECT_TRUE(dir.error().to_string().starts_with("Failed to create models directory: "))
      << dir.error().to_string();
}

}  // namespace
}  // namespace tavrin::integrations::transcription
