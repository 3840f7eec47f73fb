/*
 * Checks the photo facts against real files: each test builds its JPEGs, links and FIFOs in its
 * own temporary directory, calls the code and compares the fields. `write_tagged_jpeg` makes the
 * tagged photos, and the Berlin field list is shared by the tests of plain reading, of the pending
 * note and of links. The merge test needs no files, as it fills the facts by hand. The last two
 * tests also set the guarded folders, which outlive a test and so are cleared at the end of both.
 */
#include "services/markdown_service/photo_file_facts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <exiv2/exiv2.hpp>

#include "services/markdown_service/exif_capture.h"
#include "services/markdown_service/pending_media_note.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/exiv2_session.h"
#include "utils/files/beneath.h"
#include "utils/frontmatter.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;

// A JPEG whose EXIF holds the given fields ("Exif.GPSInfo.GPSLatitude" = "52/1 31/1 12/1", ...).
void write_tagged_jpeg(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& fields) {
  // A JPEG start marker followed at once by the end marker: enough for Exiv2 to open as a JPEG,
  // with no EXIF in it yet. The length is given so that the string is exactly these four bytes.
  tavrin::testing::write_file(path, std::string("\xFF\xD8\xFF\xD9", 4));
  utils::ensure_exiv2_ready();
  auto image = Exiv2::ImageFactory::open(path.string());
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(image.get());
  Exiv2::ExifData exif;
  // Indexing adds the key when it is missing, and the text is parsed by the type of that key, so
  // "52/1 31/1 12/1" becomes three rationals: degrees, minutes and seconds.
  for (const auto& [key, value] : fields) exif[key] = value;
  image->setExifData(exif);
  // Until this call the EXIF is only in memory; the file on disk still has none.
  image->writeMetadata();
}

// In decimal degrees: 52 + 31/60 + 12/3600 = 52.52 north and 13 + 24/60 + 18/3600 = 13.405 east.
// The offset "+01:00" is 3600 seconds, and the maker is what gives the origin "camera".
const std::vector<std::pair<std::string, std::string>> kBerlinPhoto = {
    {"Exif.Image.Make", "Phone"},
    {"Exif.Photo.DateTimeOriginal", "2024:03:01 12:30:00"},
    {"Exif.Photo.OffsetTimeOriginal", "+01:00"},
    {"Exif.GPSInfo.GPSLatitudeRef", "N"},
    {"Exif.GPSInfo.GPSLatitude", "52/1 31/1 12/1"},
    {"Exif.GPSInfo.GPSLongitudeRef", "E"},
    {"Exif.GPSInfo.GPSLongitude", "13/1 24/1 18/1"},
};

TEST(PhotoFileFactsTest, PositionOffsetAndCameraFromExif) {
  tavrin::testing::TempDir tmp;
  write_tagged_jpeg(tmp / "berlin.jpg", kBerlinPhoto);
  // The S and W references must turn the position negative: 70 + 30/60 becomes -70.5. No maker is
  // given, so the origin stays "unknown".
  write_tagged_jpeg(tmp / "south-west.jpg", {{"Exif.GPSInfo.GPSLatitudeRef", "S"},
                                             {"Exif.GPSInfo.GPSLatitude", "33/1 52/1 0/1"},
                                             {"Exif.GPSInfo.GPSLongitudeRef", "W"},
                                             {"Exif.GPSInfo.GPSLongitude", "70/1 30/1 0/1"}});
  // Zero in both coordinates must count as no position, not as a place at 0, 0.
  write_tagged_jpeg(tmp / "null-island.jpg", {{"Exif.GPSInfo.GPSLatitude", "0/1 0/1 0/1"},
                                              {"Exif.GPSInfo.GPSLongitude", "0/1 0/1 0/1"}});
  tavrin::testing::write_file(tmp / "plain.jpg", std::string("\xFF\xD8\xFF\xD9", 4));
  // Opening a FIFO to read waits for a writer, and none comes here, so the test would hang if the
  // code opened it that way.
  ASSERT_EQ(::mkfifo((tmp / "fifo.jpg").c_str(), 0600), 0);

  auto berlin = collect_file_photo_facts(tmp / "berlin.jpg");
  ASSERT_EQ(berlin.gps, GpsState::present);
  EXPECT_NEAR(berlin.latitude, 52.52, 1e-9);
  EXPECT_NEAR(berlin.longitude, 13.405, 1e-9);
  // The optional is compared with a plain value, so an absent offset fails here too.
  EXPECT_EQ(berlin.utc_offset, 3600);
  EXPECT_EQ(berlin.origin.origin, "camera");
  auto south_west = collect_file_photo_facts(tmp / "south-west.jpg");
  EXPECT_NEAR(south_west.latitude, -(33 + 52.0 / 60), 1e-9);
  EXPECT_NEAR(south_west.longitude, -70.5, 1e-9);
  EXPECT_EQ(south_west.origin.origin, "unknown");
  EXPECT_EQ(collect_file_photo_facts(tmp / "null-island.jpg").gps, GpsState::none);
  // `none` means the file was read and has no usable position; `unread`, as for the FIFO and the
  // missing file below, means nothing is known. The merge treats the two differently.
  EXPECT_EQ(collect_file_photo_facts(tmp / "plain.jpg").gps, GpsState::none);
  EXPECT_EQ(collect_file_photo_facts(tmp / "fifo.jpg").gps, GpsState::unread);
  EXPECT_EQ(collect_file_photo_facts(tmp / "missing.jpg").gps, GpsState::unread);
}

TEST(PhotoFileFactsTest, OriginByNameAndPathAndTheLiveVideo) {
  // Path, whether the EXIF names a maker, expected origin, expected `received`. The files do not
  // exist: the answer comes from the text of the path alone. Row two shows that the WhatsApp name
  // pattern heeds case, row three that a folder only has to contain the word, and row four that a
  // screenshot name wins over a camera.
  const std::tuple<std::string, bool, std::string, bool> cases[] = {
      {"/p/IMG-20240301-WA0001.jpg", false, "whatsapp", true},
      {"/p/img-20240301-wa0001.jpg", true, "camera", false},
      {"/p/WhatsApp Images/a.jpg", false, "whatsapp", true},
      {"/p/Screenshot 2024-01-01.png", true, "screenshot", false},
      {"/p/Skärmbild 2024.png", false, "screenshot", false},
      {"/p/Screenshots/a.png", false, "screenshot", false},
      {"/p/screensho.png", false, "unknown", false},
  };
  for (const auto& [path, camera, origin, received] : cases) {
    auto got = detect_media_origin(path, camera);
    EXPECT_EQ(got.origin, origin) << path;
    EXPECT_EQ(got.received, received) << path;
    EXPECT_EQ(got.origin_app.has_value(), received) << path;
  }
  tavrin::testing::TempDir tmp;
  tavrin::testing::write_file(tmp / "IMG_1.HEIC", "x");
  tavrin::testing::write_file(tmp / "IMG_1.mov", "x");
  // Only the lower-case video exists at this point. The upper-case one is written afterwards and
  // must then be preferred, so the order of these steps matters.
  EXPECT_EQ(live_video_companion(tmp / "IMG_1.HEIC"), tmp / "IMG_1.mov");
  tavrin::testing::write_file(tmp / "IMG_1.MOV", "x");
  EXPECT_EQ(live_video_companion(tmp / "IMG_1.HEIC"), tmp / "IMG_1.MOV");
  EXPECT_EQ(live_video_companion(tmp / "IMG_2.HEIC"), std::nullopt);
}

TEST(PhotoFileFactsTest, MergeFillsOnlyWhatTheNoteLacks) {
  FilePhotoFacts facts;
  facts.gps = GpsState::present;
  facts.latitude = 1.5;
  facts.longitude = 2.5;
  facts.utc_offset = 7200;
  facts.people = {"Ann"};
  facts.origin = {"whatsapp", std::string("WhatsApp"), true};
  // An empty note takes every fact set above.
  models::AssetFrontmatter empty;
  merge_file_facts_into_frontmatter(empty, facts);
  EXPECT_EQ(empty.latitude, 1.5);
  EXPECT_EQ(empty.longitude, 2.5);
  EXPECT_EQ(empty.utc_offset, 7200);
  EXPECT_EQ(empty.people, (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(empty.origin, "whatsapp");
  EXPECT_EQ(empty.received, true);

  // Each field here already has a value that disagrees with the facts. `received = false` is a
  // value too and must not be taken for a gap, and `no_location` must keep the position out
  // although latitude itself is empty.
  models::AssetFrontmatter kept;
  kept.no_location = true;
  kept.origin = "camera";
  kept.received = false;
  kept.people = std::vector<std::string>{"Bo"};
  merge_file_facts_into_frontmatter(kept, facts);
  EXPECT_FALSE(kept.latitude);
  EXPECT_EQ(kept.origin, "camera");
  EXPECT_EQ(kept.received, false);
  EXPECT_EQ(kept.people, (std::vector<std::string>{"Bo"}));

  // A file known to have no position marks the note with `no_location`; an unread one must leave
  // that open, since nothing was learned.
  facts.gps = GpsState::none;
  models::AssetFrontmatter nowhere;
  merge_file_facts_into_frontmatter(nowhere, facts);
  EXPECT_EQ(nowhere.no_location, true);
  facts.gps = GpsState::unread;
  models::AssetFrontmatter unread;
  merge_file_facts_into_frontmatter(unread, facts);
  EXPECT_FALSE(unread.no_location);
}

// The geocoder finds a photo's town through the position on its note, so the note must have it
// from the start.
TEST(PhotoFileFactsTest, PendingNoteOfALocalPhotoHasItsPosition) {
  tavrin::testing::TempDir tmp;
  write_tagged_jpeg(tmp / "media" / "berlin.jpg", kBerlinPhoto);
  auto made = create_pending_media_asset(tmp / "Registry", "me/local/pc", tmp / "media" / "berlin.jpg",
                                         "image", std::nullopt);
  ASSERT_TRUE(made) << made.error().to_string();
  // The note is read back from disk, so this shows that the position was written and not just held
  // in memory.
  auto fm = utils::parse_asset_frontmatter(tavrin::testing::read_file(made->note_path));
  ASSERT_TRUE(fm);
  ASSERT_TRUE(fm->latitude);
  EXPECT_NEAR(*fm->latitude, 52.52, 1e-6);
  EXPECT_NEAR(fm->longitude.value_or(0), 13.405, 1e-6);
  EXPECT_EQ(fm->utc_offset, 3600);
  EXPECT_EQ(fm->origin, "camera");
}

// A round may leave a link in the vault's Media folder to a photo in a folder closed to it; the
// note the service makes of what it finds there must carry nothing of that photo.
TEST(PhotoFileFactsTest, APhotoReachedThroughALinkGivesNothingOfItself) {
  tavrin::testing::TempDir tmp;
  const fs::path vault = tmp / "vault";
  write_tagged_jpeg(tmp / "closed" / "diary.jpg", kBerlinPhoto);
  fs::create_directories(vault / "Media");
  // Two routes to the same photo: a link as the last part of the path, and a regular file behind a
  // linked folder. A check of the last part alone would miss the second.
  fs::create_symlink(tmp / "closed" / "diary.jpg", vault / "Media" / "diary.jpg");
  fs::create_directory_symlink(tmp / "closed", vault / "Media" / "through");
  // Read directly, before any folder is guarded, the photo does give its date, so the empty
  // answers below are due to the links.
  ASSERT_EQ(exif_captured_at(tmp / "closed" / "diary.jpg"), "2024-03-01T12:30:00+01:00");
  // Set after the last ASSERT, so no early return can skip the reset at the end.
  utils::set_guarded_folders({vault});
  for (const fs::path& linked : {vault / "Media" / "diary.jpg", vault / "Media" / "through" / "diary.jpg"}) {
    SCOPED_TRACE(linked.string());
    EXPECT_EQ(exif_captured_at(linked), std::nullopt);
    EXPECT_EQ(collect_file_photo_facts(linked).gps, GpsState::unread);
    auto made = create_pending_media_asset(vault / "Registry", "me/local/pc", linked, "image", std::nullopt);
    // The message is evaluated only when the check fails, that is when `made` holds a note, so
    // reading its path is valid there.
    EXPECT_FALSE(made) << tavrin::testing::read_file(made->note_path);
  }
  utils::set_guarded_folders({});
}

// A live photo's video is named in its note and read later: only a regular file beside the
// photo counts, never a link to a closed video, a FIFO or a file behind a linked folder.
TEST(PhotoFileFactsTest, TheLiveVideoIsOnlyARegularFileBesideThePhoto) {
  tavrin::testing::TempDir tmp;
  const fs::path media = tmp / "vault" / "Media";
  tavrin::testing::write_file(tmp / "closed" / "IMG_1.MOV", "closed video");
  tavrin::testing::write_file(tmp / "closed" / "IMG_3.MOV", "closed video");
  for (const char* photo : {"IMG_1.HEIC", "IMG_2.HEIC", "IMG_4.HEIC"})
    tavrin::testing::write_file(media / photo, "x");
  fs::create_symlink(tmp / "closed" / "IMG_1.MOV", media / "IMG_1.MOV");
  ASSERT_EQ(::mkfifo((media / "IMG_2.mov").c_str(), 0600), 0);
  fs::create_directory_symlink(tmp / "closed", media / "through");
  tavrin::testing::write_file(media / "IMG_4.mov", "own video");
  // IMG_4 has both spellings: the preferred .MOV is a link and the .mov a regular file, so the
  // search must go on after refusing the first.
  fs::create_symlink(tmp / "closed" / "IMG_1.MOV", media / "IMG_4.MOV");
  utils::set_guarded_folders({tmp / "vault"});
  const std::pair<fs::path, std::optional<fs::path>> cases[] = {
      {media / "IMG_1.HEIC", std::nullopt},
      {media / "IMG_2.HEIC", std::nullopt},
      {media / "through" / "IMG_3.HEIC", std::nullopt},
      {media / "IMG_4.HEIC", media / "IMG_4.mov"},  // the linked .MOV passed over
  };
  for (const auto& [photo, want] : cases) EXPECT_EQ(live_video_companion(photo), want) << photo;
  utils::set_guarded_folders({});
}

}  // namespace
}  // namespace tavrin::services
