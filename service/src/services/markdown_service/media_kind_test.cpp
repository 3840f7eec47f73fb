/*
 * Covers the watcher's decisions about folder entries and the JSON form of its event. The
 * extension and bundle checks work on text alone and run from tables, while the Live Photo tests
 * need real files, since that check looks on disk for a still beside the video.
 */
#include "services/markdown_service/media_kind.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "services/markdown_service/media_detected_event.h"
#include "services/vault_layout/vault_structure_test_util.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

TEST(MediaKind, ExtensionTable) {
  struct Case {
    std::string_view ext;
    std::optional<std::string_view> kind;
  };
  // The lookup ignores case but trims nothing, so a caller has to strip the dot first: ".jpg" and
  // "jpg " match no entry.
  const Case cases[] = {
      {"JPG", "image"},
      {"Jpeg", "image"},
      {"HEIC", "image"},
      {"tiff", "image"},
      {"webp", "image"},
      {"WEBM", "audio"},
      {"m4a", "audio"},
      {"qta", "audio"},
      {"MOV", "video"},
      {"mkv", "video"},
      {"", std::nullopt},
      {"tif", std::nullopt},
      {"heif", std::nullopt},
      {"m4v", std::nullopt},
      {"flac", std::nullopt},
      {".jpg", std::nullopt},
      {"jpg ", std::nullopt},
      // Kelvin sign + "v" is not "mkv": only exact table words count.
      {"m\u212Av", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media_kind_for_extension(c.ext), c.kind) << c.ext;
}

TEST(MediaKind, LibraryBundleNames) {
  struct Case {
    std::string_view name;
    bool bundle;
  };
  // The suffix counts only with its dot and at the very end, so a path to something inside a
  // bundle is not itself reported as one.
  const Case cases[] = {
      {"Photos Library.photoslibrary", true},
      {"Old.PhotosLibrary", true},
      {"Music.musiclibrary", true},
      {"Cat.LRLIBRARY", true},
      {"Previews.lrdata", true},
      {"x.aplibrary", true},
      {"y.migratedphotolibrary", true},
      {"photoslibrary", false},
      {"Old.photoslibrary.bak", false},
      {"Old.photoslibrary/inner", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_media_library_bundle_path(c.name), c.bundle) << c.name;
}

// Each TEST_F runs on its own fixture object, so files made by one test are not seen by the next.
class LivePhotoTest : public ::testing::Test {
 protected:
  fs::path touch(const std::string& name) {
    dir_.write(name, "x");
    return dir_ / name;
  }
  testing::TempVault dir_;
};

TEST_F(LivePhotoTest, MovWithStillBesideIt) {
  auto mov = touch("IMG_0001.MOV");
  // Files are added one at a time to the same folder, so the final change to true can come only
  // from the HEIC file.
  EXPECT_FALSE(is_live_photo_video(mov));
  touch("IMG_0001.png");
  EXPECT_FALSE(is_live_photo_video(mov));
  fs::create_directory(dir_ / "IMG_0001.jpg");
  EXPECT_FALSE(is_live_photo_video(mov)) << "a folder is no still photo";
  touch("IMG_0001.HEIC");
  EXPECT_TRUE(is_live_photo_video(mov));
}

TEST_F(LivePhotoTest, EachCompanionCountsAndOnlyMovQualifies) {
  // "HEIC", the sixth accepted spelling, is covered by the test above.
  for (std::string ext : {"heic", "JPG", "jpg", "JPEG", "jpeg"}) {
    // Emptying the folder keeps the still of the previous round from satisfying the check for this
    // one.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    auto mov = touch("clip.mov");
    touch("clip." + ext);
    EXPECT_TRUE(is_live_photo_video(mov)) << ext;
  }
  // A matching still is present here, so the mp4 extension alone makes the answer false.
  touch("IMG_0002.HEIC");
  EXPECT_FALSE(is_live_photo_video(touch("IMG_0002.mp4")));
  // Neither file exists; the names are rejected before the disk is consulted, one for having no
  // dot and the other for having only a leading one.
  EXPECT_FALSE(is_live_photo_video(dir_ / "noext"));
  EXPECT_FALSE(is_live_photo_video(dir_ / ".mov"));
}

TEST_F(LivePhotoTest, LinkToStillIsFollowed) {
  auto still = touch("real.jpg");
  auto mov = touch("IMG_7.mov");
  // The stem is matched against the link's own name, while the regular-file test applies to its
  // target, whose stem differs.
  fs::create_symlink(still, dir_ / "IMG_7.JPG");
  EXPECT_TRUE(is_live_photo_video(mov));
}

TEST_F(LivePhotoTest, NoCloudPlaceholdersOnThisSystem) {
  EXPECT_FALSE(is_cloud_placeholder(touch("a.jpg")));
  EXPECT_FALSE(is_cloud_placeholder(dir_ / "missing.jpg"));
}

TEST(MediaDetectedEvent, MembersComeSortedByKey) {
  MediaDetectedEvent event{"IMG_1.HEIC", "image", "/vault/media/IMG_1.md"};
  EXPECT_EQ(serialize_media_detected_event(event).dump(),
            R"({"asset_path":"/vault/media/IMG_1.md","filename":"IMG_1.HEIC","media_kind":"image"})");
}

}  // namespace
}  // namespace tavrin::services
