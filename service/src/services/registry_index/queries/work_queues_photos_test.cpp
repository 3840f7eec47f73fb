/*
 * Runs the photo work queries against rows inserted through the fixture and compares the returned
 * paths, uuids and fields in order. Most rows that should be left out break a single condition, so
 * a wrong result points to the clause that changed. The capture times do not follow the wanted
 * result by accident: they fix the expected newest-first order. The coordinate key is checked by
 * itself first and then used as an exclusion, which ties the C++ rounding to the rounding done in
 * SQL.
 */
#include "services/registry_index/queries/work_queues_photos.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/log_capture.h"
#include "services/registry_index/queries/query_test_fixture.h"

namespace tavrin::services {
namespace {

using PhotoQueuesTest = testing::IndexQueryTest;
using testing::paths_of;

TEST(CoordinateKeyTest, RoundsHalvesAwayFromZero) {
  struct Case {
    double latitude, longitude;
    const char* key;
  };
  // The third case is the exact half, 2.5 and -2.5 after scaling, which must go to 3 and -3. The
  // last one scales to -0.4 and must print as 0 without a sign.
  for (const auto& c : {Case{52.52, 13.405, "52520,13405"}, Case{-33.8688, 151.2093, "-33869,151209"},
                        Case{0.0025, -0.0025, "3,-3"}, Case{-0.0004, 0.0, "0,0"}})
    EXPECT_EQ(coordinate_key(c.latitude, c.longitude), c.key) << c.latitude << "," << c.longitude;
}

TEST_F(PhotoQueuesTest, OcrAndEnrichmentCandidates) {
  exec(R"(INSERT INTO registry_items
      (file_path, item_type, photo_uuid, ocr_text, people, latitude, no_location, captured_at) VALUES
    ('ocr-new.md', 'photo', 'U1', NULL, 'Ann', 1.5, NULL, 300),
    ('ocr-old.md', 'photo', 'U2', NULL, NULL, NULL, NULL, 100),
    ('ocr-empty.md', 'photo', 'U3', '', 'Ann', NULL, 0, 200),
    ('no-uuid.md', 'photo', NULL, NULL, NULL, NULL, NULL, 400),
    ('video.md', 'video', 'U4', NULL, 'Bo', NULL, 1, 500),
    ('clip.md', 'video', 'U5', NULL, 'Bo', 2, NULL, 600))");
  auto ocr = registry_pending_ocr_items(index_, 500);
  // The empty text in ocr-empty.md is a finished result, so that photo is left out, as are the one
  // without a uuid and both videos.
  EXPECT_EQ(paths_of(ocr), (std::vector<std::string>{"ocr-new.md", "ocr-old.md"}));
  EXPECT_EQ((*ocr)[0].photo_uuid, "U1");
  EXPECT_EQ(paths_of(registry_pending_ocr_items(index_, 1)), (std::vector<std::string>{"ocr-new.md"}));

  // People set and no location: a candidate unless the location is known to be missing.
  auto enrichment = registry_pending_enrichment_items(index_, 500);
  // ocr-old.md lacks people, and ocr-empty.md has people but no latitude. video.md is left out by
  // no_location = 1, clip.md by its latitude.
  EXPECT_EQ(paths_of(enrichment), (std::vector<std::string>{"ocr-empty.md", "ocr-old.md"}));
  EXPECT_EQ((*enrichment)[0].people, "Ann");
  EXPECT_EQ((*enrichment)[0].latitude, std::nullopt);
  EXPECT_EQ((*enrichment)[1].photo_uuid, "U2");
  EXPECT_EQ((*enrichment)[1].people, std::nullopt);
}

TEST_F(PhotoQueuesTest, GeocodingCandidatesAndExcludedKeys) {
  // The five newest rows must all be refused: the zero pair, a latitude above 90, a locality
  // alone, a country alone, and a voice memo.
  exec(R"(INSERT INTO registry_items
      (file_path, item_type, latitude, longitude, locality, country, captured_at) VALUES
    ('null-island.md', 'photo', 0.0, 0.0, NULL, NULL, 900),
    ('off-globe.md', 'photo', 91.0, 10.0, NULL, NULL, 800),
    ('named.md', 'photo', 10.0, 10.0, 'Town', NULL, 700),
    ('country.md', 'video', 10.0, 10.0, NULL, 'SE', 600),
    ('memo.md', 'voice_memo', 10.0, 10.0, NULL, NULL, 550),
    ('sydney.md', 'photo', -33.8688, 151.2093, NULL, NULL, 500),
    ('sydney-near.md', 'video', -33.86881, 151.20929, NULL, NULL, 400),
    ('berlin.md', 'photo', 52.52, 13.405, NULL, NULL, 300),
    ('whole.md', 'photo', 10, 20, NULL, NULL, 200))");
  auto all = registry_pending_geocoding_items(index_, 200, {});
  EXPECT_EQ(paths_of(all),
            (std::vector<std::string>{"sydney.md", "sydney-near.md", "berlin.md", "whole.md"}));
  // whole.md was inserted with integer literals, and its coordinates must still be read as
  // doubles.
  EXPECT_EQ(all->back().latitude, 10.0);
  EXPECT_EQ(all->back().longitude, 20.0);
  EXPECT_EQ(paths_of(registry_pending_geocoding_items(index_, 2, {})),
            (std::vector<std::string>{"sydney.md", "sydney-near.md"}));

  // One key removes both Sydney rows, since -33.86881, 151.20929 also rounds to -33869,151209. The
  // key "1,2" matches nothing and makes the query carry two.
  auto without_sydney =
      registry_pending_geocoding_items(index_, 200, {coordinate_key(-33.8688, 151.2093), "1,2"});
  EXPECT_EQ(paths_of(without_sydney), (std::vector<std::string>{"berlin.md", "whole.md"}));

  // The list is exactly at the limit, so it still applies; repeating a key does no harm, as each
  // copy has its own parameter.
  std::vector<std::string> keys(kMaxGeocodingKeys, "52520,13405");
  EXPECT_EQ(paths_of(registry_pending_geocoding_items(index_, 200, keys)),
            (std::vector<std::string>{"sydney.md", "sydney-near.md", "whole.md"}));
  // The added key belongs to whole.md, yet all four rows return, Berlin too: one key over the
  // limit switches off the whole exclusion.
  keys.push_back("10000,20000");
  log::LogCapture logs;
  EXPECT_EQ(paths_of(registry_pending_geocoding_items(index_, 200, keys)).size(), 4u);
  EXPECT_TRUE(logs.contains("Geocoding: 5001 unnameable coordinates exceeds the 5000 the query can carry"));
}

TEST_F(PhotoQueuesTest, VisiblePhotoUuids) {
  // An empty table gives an empty optional, not an error.
  EXPECT_EQ(registry_first_visible_photo_uuid(index_).value(), std::nullopt);
  exec(R"(INSERT INTO registry_items (file_path, item_type, photo_uuid, is_hidden, captured_at) VALUES
    ('hidden.md', 'photo', 'H', 1, 900), ('video.md', 'video', 'V', 0, 800),
    ('shown.md', 'photo', 'S', 0, 700), ('plain.md', 'photo', 'P', NULL, 600),
    ('none.md', 'photo', NULL, NULL, 500))");
  // The hidden photo and the video are newer than both results, so a lost filter would put them in
  // front.
  EXPECT_EQ(registry_visible_photo_uuids(index_, 5).value(), (std::vector<std::string>{"S", "P"}));
  EXPECT_EQ(registry_first_visible_photo_uuid(index_).value(), "S");

  // A uuid that is not text cannot be read, and that fails the whole call.
  exec(
      "INSERT INTO registry_items (file_path, item_type, photo_uuid, captured_at) VALUES ('n.md', 'photo', "
      "X'07', 1)");
  // Five rows are allowed, so the read reaches n.md, the oldest photo.
  EXPECT_FALSE(registry_visible_photo_uuids(index_, 5));
  // With a limit of 1 the read ends at S and does not meet the bad uuid.
  EXPECT_EQ(registry_visible_photo_uuids(index_, 1).value(), (std::vector<std::string>{"S"}));
}

TEST_F(PhotoQueuesTest, PathsBySourceFileStopAtFive) {
  // Seven matching rows are more than the five the query may return; which five come back is left
  // open.
  for (int i = 0; i < 7; ++i)
    exec("INSERT INTO registry_items (file_path, item_type, source_file) VALUES ('clip" + std::to_string(i) +
         ".md', 'video', '/media/clip.mov')");
  exec(
      "INSERT INTO registry_items (file_path, item_type, source_file) VALUES ('other.md', 'video', 'x.mov')");
  auto paths = registry_paths_by_source_file(index_, "/media/clip.mov");
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->size(), 5u);
  EXPECT_TRUE(std::none_of(paths->begin(), paths->end(), [](const auto& p) { return p == "other.md"; }));
  // The argument is bound as a value, so its quote and dashes are compared as plain text and match
  // no source file.
  EXPECT_TRUE(registry_paths_by_source_file(index_, "' OR 1=1 --").value().empty());
}

}  // namespace
}  // namespace tavrin::services
