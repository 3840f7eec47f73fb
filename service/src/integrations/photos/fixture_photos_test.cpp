/*
 * Builds small demo datasets in temporary folders and follows them from manifest to picture bytes,
 * checking the uuid derivation, the file layout and which context the errors carry.
 */
#include "integrations/photos/fixture_photos.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::photos {
namespace {

TEST(FixturePhotos, UuidIsTheDigestPrefix) {
  // Fixed digests guard the derivation: any change to it would give every fixture photo a new id,
  // and uuids kept from before would no longer be found.
  EXPECT_EQ(photo_fixture_uuid("beach-01"), "b040c31010eef91fc752de6657e89565");
  // A non-ASCII name is hashed by its bytes, so this value also depends on the encoding of this
  // source file.
  EXPECT_EQ(photo_fixture_uuid("café"), "850f7dc43910ff890f8879c0ed26fe69");
}

TEST(FixturePhotos, ManifestIsReadFromTheIdentitysFile) {
  ::tavrin::testing::TempDir dir;
  auto missing = load_photos_fixture_manifest(dir.path(), "demo");
  ASSERT_FALSE(missing);
  // `outermost` compares just the added context, which leaves the wording of the underlying read
  // failure out of the test.
  EXPECT_EQ(missing.error().outermost(),
            "read fixture manifest " + (dir.path() / "generate/photos/manifests/demo.yaml").string());

  ::tavrin::testing::write_file(dir.path() / "generate/photos/manifests/demo.yaml",
                                "- file: beach-01\n  era: summer\n  datetime: '2024-07-01 10:00'\n"
                                "  location: {name: Bay, lat: 1.5, lon: 2}\n  camera: X\n");
  auto loaded = load_photos_fixture_manifest(dir.path(), "demo");
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].file, "beach-01");

  ::tavrin::testing::write_file(dir.path() / "generate/photos/manifests/bad.yaml", "file: not-a-list\n");
  auto bad = load_photos_fixture_manifest(dir.path(), "bad");
  ASSERT_FALSE(bad);
  // rfind with position 0 can match only at the start, so this is a prefix check; the rest of the
  // message holds the temporary path.
  EXPECT_EQ(bad.error().outermost().rfind("parse fixture manifest ", 0), 0u);
}

}  // namespace
}  // namespace tavrin::integrations::photos

namespace tavrin::integrations::photos {
namespace {

// Two entries are listed but only the first has a picture on disk. That separates finding a path,
// which needs the manifest alone, from reading it, which needs the file.
TEST(FixturePhotos, ImagesAreFoundByUuidThroughTheManifest) {
  ::tavrin::testing::TempDir dir;
  ::tavrin::testing::write_file(
      dir.path() / "generate/photos/manifests/demo.yaml",
      "- file: beach-01\n  era: summer\n  datetime: x\n  location: {name: B, lat: 1, lon: 2}\n"
      "  camera: X\n- file: gone.jpg\n  era: old\n  datetime: x\n"
      "  location: {name: B, lat: 1, lon: 2}\n  camera: X\n");
  ::tavrin::testing::write_file(dir.path() / "generate/photos/library/demo/summer/beach-01.jpg", "JPEG");
  const std::string beach = photo_fixture_uuid("beach-01");
  EXPECT_EQ(read_photo_fixture_image(dir.path(), "demo", beach), "JPEG");
  // Succeeds without the picture, and shows that a `file` already ending in .jpg still gets the
  // suffix.
  EXPECT_EQ(*photo_fixture_image_path_for_uuid(dir.path(), "demo", photo_fixture_uuid("gone.jpg")),
            dir.path() / "generate/photos/library/demo/old/gone.jpg.jpg");
  auto unread = read_photo_fixture_image(dir.path(), "demo", photo_fixture_uuid("gone.jpg"));
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().outermost(),
            "read fixture image " + (dir.path() / "generate/photos/library/demo/old/gone.jpg.jpg").string());
  // This uuid contains letters, so its upper-case form is a different string, and the exact
  // comparison must reject it just like a made-up one.
  std::string upper = beach;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& uuid : {upper, std::string("nope")})
    EXPECT_EQ(photo_fixture_image_path_for_uuid(dir.path(), "demo", uuid).error().to_string(),
              "no fixture entry for photo_uuid " + uuid);
}

}  // namespace
}  // namespace tavrin::integrations::photos
