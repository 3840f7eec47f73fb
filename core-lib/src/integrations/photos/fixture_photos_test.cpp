/*
 * Pins fixture ids to known digests and follows a manifest through three outcomes: absent, loaded
 * and unparsable. Each manifest is written under a temporary root that stands in for the fixture
 * tree.
 */
#include "integrations/photos/fixture_photos.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::photos {
namespace {

TEST(FixturePhotos, UuidIsTheDigestPrefix) {
  EXPECT_EQ(photo_fixture_uuid("beach-01"), "b040c31010eef91fc752de6657e89565");
  // The digest runs over the UTF-8 bytes, so the accented letter counts as two.
  EXPECT_EQ(photo_fixture_uuid("café"), "850f7dc43910ff890f8879c0ed26fe69");
}

TEST(FixturePhotos, ManifestIsReadFromTheIdentitysFile) {
  ::tavrin::testing::TempDir dir;
  auto missing = load_photos_fixture_manifest(dir.path(), "demo");
  ASSERT_FALSE(missing);
  // Only the outermost context is compared; the cause beneath it comes from the failed read.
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
  // The file holds a mapping where a list of entries is expected, so reading succeeds and parsing
  // fails.
  auto bad = load_photos_fixture_manifest(dir.path(), "bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().outermost().rfind("parse fixture manifest ", 0), 0u);
}

}  // namespace
}  // namespace tavrin::integrations::photos
