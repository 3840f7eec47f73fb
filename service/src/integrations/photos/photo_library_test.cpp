/*
 * Checks the refusals, the sorting of errors into transient and lasting, the link formats, and the
 * switch between demo fixtures and refusal. The plain tests need no configuration of their own;
 * the fixture class saves one in a test folder and can change it within a test. Expected texts are
 * spelled out in full where they are fixed, and by their start or end where a part may vary.
 */
#include "integrations/photos/photo_library.h"

#include <gtest/gtest.h>

#include "integrations/photos/fixture_photos.h"
#include "services/config_folder_test_fixture.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::photos {
namespace {

TEST(PhotoLibrary, LibraryOperationsRefuseNamingTheOperation) {
  auto image = read_photo_here("ABC");
  ASSERT_FALSE(image);
  EXPECT_EQ(
      image.error().to_string(),
      "reading a photo needs the Photos library, which exists only on macOS (this build targets linux). No "
      "photo was read, written or skipped.");
  // The refusal is not a passing failure: a caption job fails instead of backing off forever.
  EXPECT_FALSE(is_transient_photo_error(image.error()));
}

TEST(PhotoLibrary, TransientErrorsAndLinks) {
  // Decided on the kind, never on the words.
  EXPECT_TRUE(
      is_transient_photo_error(Error(ErrorKind::refused, "The Internet connection appears to be offline")));
  // One case for each remaining kind that counts as transient, followed by two that do not.
  EXPECT_TRUE(is_transient_photo_error(Error(ErrorKind::dropped, "The network connection was lost")));
  EXPECT_TRUE(is_transient_photo_error(Error(ErrorKind::timed_out, "no frame returned")));
  EXPECT_TRUE(is_transient_photo_error(Error(ErrorKind::unavailable, "the library is not ready")));
  EXPECT_FALSE(is_transient_photo_error(Error(ErrorKind::not_found, "Asset not found")));
  // An error made from text alone has no transient kind, so it stays lasting although its words
  // say "unavailable".
  EXPECT_FALSE(is_transient_photo_error(Error("resource unavailable, NSURLErrorDomain -1009")));

  EXPECT_EQ(file_url_for_path("/tmp/x.png"), "file:///tmp/x.png");
  // The "#" has to become %23, or a reader of the link would take the rest of the name as a
  // fragment.
  EXPECT_EQ(file_url_for_path("/v/Registry/a b#1.jpg"), "file:///v/Registry/a%20b%231.jpg");
  EXPECT_EQ(file_url_for_path("C:\\Photos\\a b.jpg"), "file:///C:/Photos/a%20b.jpg");
  // Encoding works on UTF-8 bytes, so one accented letter gives two escapes: U+00E4 is C3 A4 and
  // becomes "%C3%A4", while "-_.~" stay.
  EXPECT_EQ(file_url_for_path("/v/\u00e4-_.~x.jpg"), "file:///v/%C3%A4-_.~x.jpg");
  EXPECT_EQ(file_url_for_path("/v/caf\u00e9 (1)#2.jpg"), "file:///v/caf%C3%A9%20%281%29%232.jpg");
  // Passing the port explicitly, even as none, selects the overload that reads no port file, so
  // the result does not depend on a running service.
  EXPECT_EQ(photo_url_for_uuid("U-1", std::nullopt), "http://127.0.0.1:21435/photos/U-1");
  EXPECT_EQ(photo_url_for_uuid("U-1", 40000), "http://127.0.0.1:40000/photos/U-1");
}

class PhotoStatusHereTest : public tavrin::testing::ConfigFolderTest {
 protected:
  PhotoStatusHereTest() : ConfigFolderTest("photo-status-here") {}
  // Saves a configuration with the single identity "ana"; `active` may name another id or none.
  // May be called repeatedly in a test, each call replacing the configuration before it.
  void configure(std::optional<std::string> active, std::optional<std::string> demo_root) {
    models::AppConfig config;
    models::Identity identity;
    identity.id = "ana";
    identity.demo_dataset_root = std::move(demo_root);
    config.identities.push_back(identity);
    config.active_identity_id = std::move(active);
    // A failed ASSERT here returns from configure only; the test that called it is marked failed
    // but runs on.
    ASSERT_TRUE(services::save_app_config(config));
    // Without this the code under test could still see the configuration cached from the previous
    // case.
    services::invalidate_app_config_cache();
  }
};

// An answer needs both an active id that matches an identity and a dataset root on that identity;
// the first three cases each break one of these. The test creates nothing under "/demo", since a
// status opens no image.
TEST_F(PhotoStatusHereTest, OnlyADemoDatasetAnswers) {
  struct Case {
    const char* name;
    std::optional<std::string> active, demo_root;
    bool answers;
  } cases[] = {
      {"no active identity", std::nullopt, "/demo", false},
      {"an active id no identity carries", "bob", "/demo", false},
      {"an identity without a demo dataset", "ana", std::nullopt, false},
      {"a demo dataset", "ana", "/demo", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.active, c.demo_root);
    // Both ids must give the same outcome, because the status does not depend on whether a fixture
    // exists.
    for (const char* uuid : {"ABC", "no-such-fixture"}) {
      auto status = photo_status_here(uuid);
      ASSERT_EQ(status.has_value(), c.answers);
      if (c.answers) {
        EXPECT_FALSE(status->modification_date);  // a demo photo is never seen as edited
      } else {
        const std::string text = status.error().to_string();
        EXPECT_TRUE(text.starts_with("checking a photo's status needs the Photos library")) << text;
        EXPECT_TRUE(text.ends_with("). No photo was read, written or skipped.")) << text;
      }
    }
  }
}

// With a demo dataset the photo routes and the caption worker read the fixture image; an id
// without a fixture names itself, and without a dataset the refusal stands.
TEST_F(PhotoStatusHereTest, ReadingAPhotoComesFromTheDemoFixtures) {
  ::tavrin::testing::TempDir demo;
  ::tavrin::testing::write_file(
      demo.path() / "generate/photos/manifests/ana.yaml",
      "- file: beach-01\n  era: summer\n  datetime: x\n  location: {name: B, lat: 1, lon: 2}\n"
      "  camera: X\n");
  ::tavrin::testing::write_file(demo.path() / "generate/photos/library/ana/summer/beach-01.jpg", "JPEG");
  // The identity id picks the manifest "ana.yaml" and the folder "library/ana"; the entry's era
  // and file name then lead to "summer/beach-01.jpg".
  configure("ana", demo.path().string());
  // The bytes come back unchanged and undecoded, so a file holding just the word "JPEG" will do.
  EXPECT_EQ(read_photo_here(photo_fixture_uuid("beach-01")), "JPEG");
  auto missing = read_photo_here("nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().to_string().ends_with("no fixture entry for photo_uuid nope"))
      << missing.error().to_string();
  // The id that was just read is asked for again, so only the lost dataset can explain the
  // refusal.
  configure("ana", std::nullopt);
  auto refused = read_photo_here(photo_fixture_uuid("beach-01"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().to_string().starts_with("reading a photo needs the Photos library"));
  EXPECT_EQ(own_program_name(), "quobeld");
}

}  // namespace
}  // namespace tavrin::integrations::photos
