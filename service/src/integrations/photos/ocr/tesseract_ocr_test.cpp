#include "integrations/photos/ocr/tesseract_ocr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "integrations/photos/fixture_photos.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace tavrin::integrations::photos {
namespace {

namespace fs = std::filesystem;

// A demo dataset with one fixture photo whose words ImageMagick draws.
class TesseractOcrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavrin::testing::write_file(
        root_ / "generate/photos/manifests/demo.yaml",
        "- file: sign\n  era: now\n  datetime: x\n  location: {name: B, lat: 1, lon: 2}\n"
        "  camera: X\n- file: blank\n  era: now\n  datetime: x\n"
        "  location: {name: B, lat: 1, lon: 2}\n  camera: X\n");
    const fs::path dir = root_ / "generate/photos/library/demo/now";
    fs::create_directories(dir);
    const std::string draw =
        "convert -size 600x150 xc:white -font DejaVu-Sans -fill black -pointsize 56 -draw "
        "\"text 20,95 'HARBOUR CAFE'\" '" +
        (dir / "sign.jpg").string() + "'";
    if (std::system(draw.c_str()) != 0) GTEST_SKIP() << "ImageMagick could not draw the fixture";
    const std::string blank = "convert -size 300x100 xc:white '" + (dir / "blank.jpg").string() + "'";
    ASSERT_EQ(std::system(blank.c_str()), 0);
  }
  Result<OcrReading> read(const std::string& uuid, std::optional<fs::path> root,
                          std::chrono::milliseconds limit = kOcrTimeLimit) {
    return utils::block_on(rt_, ocr_recognize_fixture(std::move(root), "demo", uuid, limit));
  }

  tavrin::testing::TempDir tmp_;
  fs::path root_ = tmp_.path() / "demo";
  utils::Runtime rt_{2};
};

// A busy machine may take longer than the service's own limit; the limit has its own case below.
constexpr auto kPatient = std::chrono::minutes(3);

TEST_F(TesseractOcrTest, ReadsTheDrawnWordsOfAFixture) {
  auto sign = read(photo_fixture_uuid("sign"), root_, kPatient);
  ASSERT_TRUE(sign) << sign.error().to_string();
  EXPECT_THAT(sign->text, HasSubstr("HARBOUR CAFE")) << sign->text;
  EXPECT_EQ(sign->reason, std::nullopt);
  auto blank = read(photo_fixture_uuid("blank"), root_, kPatient);
  ASSERT_TRUE(blank) << blank.error().to_string();
  EXPECT_EQ(blank->text.find_first_not_of(" \n"), std::string::npos) << blank->text;  // read, no words
}

// A dataset's manifest names what it likes: the image is read beneath the dataset through no
// link and from a regular file, and Tesseract gets its bytes, so a link to a photo elsewhere, a
// folder linked on the way or a FIFO yields no words and never hangs.
TEST_F(TesseractOcrTest, ReadsOnlyARegularFileBeneathTheDataset) {
  const fs::path library = root_ / "generate/photos/library/demo";
  const fs::path outside = tmp_.path() / "closed";
  fs::create_directories(outside);
  fs::copy_file(library / "now/sign.jpg", outside / "linked.jpg");
  fs::copy_file(library / "now/sign.jpg", outside / "behind.jpg");
  fs::create_symlink(outside / "linked.jpg", library / "now/linked.jpg");
  fs::create_directory_symlink(outside, library / "away");
  ASSERT_EQ(::mkfifo((library / "now/pipe.jpg").c_str(), 0600), 0);
  std::string manifest;
  for (const char* entry : {"linked\n  era: now", "behind\n  era: away", "pipe\n  era: now"})
    manifest += std::string("- file: ") + entry +
                "\n  datetime: x\n  location: {name: B, lat: 1, lon: 2}\n  camera: X\n";
  tavrin::testing::write_file(root_ / "generate/photos/manifests/demo.yaml", manifest);
  for (const char* file : {"linked", "behind", "pipe"}) {
    SCOPED_TRACE(file);
    auto got = read(photo_fixture_uuid(file), root_, kPatient);
    ASSERT_FALSE(got) << got->text;
    EXPECT_THAT(got.error().to_string(), HasSubstr("Tesseract OCR failed: could not read the image"));
  }
}

TEST_F(TesseractOcrTest, PhotosThatAreNoFixtureAreNotRead) {
  const std::string not_read =
      " was NOT read and stays pending, which is not the same as having no text in it";
  EXPECT_EQ(read("OTHER", root_).error().to_string(), "no OCR engine on linux — OTHER" + not_read);
  EXPECT_EQ(read(photo_fixture_uuid("sign"), std::nullopt).error().to_string(),
            "no OCR engine on linux — " + photo_fixture_uuid("sign") + not_read);
  EXPECT_EQ(read(photo_fixture_uuid("sign"), root_, std::chrono::milliseconds(0)).error().to_string(),
            "Tesseract OCR timed out after 0s; the file was NOT read and stays pending");
}

}  // namespace
}  // namespace tavrin::integrations::photos
