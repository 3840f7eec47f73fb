/*
 * Pins down the key format, the validity limits, the JSON form on disk and the sorting of
 * coordinates into hits, skips and questions. The file tests work in a temporary folder through a
 * fixture that writes raw text and loads it back, so broken input takes the same path as a real
 * cache file.
 */
#include "workers/geocoding_processor/geocode_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "testing/temp_dir.h"
#include "utils/files/file_io.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;

TEST(GeocodeCacheKeys, RoundHalvesAwayFromZeroAndDropTheSignOfZero) {
  struct Case {
    double lat, lon;
    const char* text;
  };
  // In thousandths the third latitude is -33867.5 and goes to -33868, and the last pair is -0.5
  // and 0.5, which go to -1 and 1. The second longitude is -0.4 and must print as "0", not "-0".
  for (const Case& c : {Case{59.3293, 18.0686, "59329,18069"}, Case{59.3296, -0.0004, "59330,0"},
                        Case{-33.8675, 151.207, "-33868,151207"}, Case{-0.0005, 0.0005, "-1,1"}})
    EXPECT_EQ(coord_key_text(coord_key_of(c.lat, c.lon)), c.text) << c.lat << "," << c.lon;
  EXPECT_EQ(coord_key_from_text("-33868,151207"), (CoordKey{-33868, 151207}));
  for (const char* bad : {"", "1", "1,", ",1", "1,2,3", "a,1", "1, 2", "+1,2"})
    EXPECT_EQ(coord_key_from_text(bad), std::nullopt) << bad;
}

TEST(GeocodeCacheKeys, ValidCoordinates) {
  EXPECT_TRUE(valid_coordinates(90, -180));
  EXPECT_TRUE(valid_coordinates(0, 0.0001));
  for (auto [lat, lon] : std::vector<std::pair<double, double>>{
           {0, 0}, {90.01, 0}, {0, -180.5}, {std::nan(""), 1}, {1, INFINITY}})
    EXPECT_FALSE(valid_coordinates(lat, lon)) << lat << "," << lon;
}

class GeocodeCacheFileTest : public ::testing::Test {
 protected:
  tavrin::testing::TempDir dir_;
  // Built from dir_, which therefore has to be declared first. The folders below it do not exist
  // yet, so a first save has to create them.
  fs::path file_ = dir_.path() / "scratch" / "photokit" / "geocode-cache.json";

  GeocodeCache load_text(const std::string& text) {
    fs::create_directories(file_.parent_path());
    EXPECT_TRUE(utils::file_io::write_text(file_, text));
    return load_geocode_cache(file_);
  }
};

TEST_F(GeocodeCacheFileTest, BrokenFilesLoadEmpty) {
  EXPECT_TRUE(load_geocode_cache(file_).entries.empty());  // missing
  // In order: empty text, a JSON null, an object cut off before its end, an object without
  // "entries", and an array.
  for (const char* text : {"", "null", "{\"entries\":{\"1,2\":{}", "{\"other\":1}", "[1]"})
    EXPECT_TRUE(load_text(text).entries.empty()) << text;
}

TEST_F(GeocodeCacheFileTest, SavesCompactlyInPrivateFoldersAndReadsBack) {
  GeocodeCache cache;
  cache.entries["59329,18069"] = {"Stockholm", "Sweden"};
  cache.entries["1,2"] = {std::nullopt, "Sweden"};
  cache.entries["0,-30000"] = {};
  ASSERT_TRUE(save_geocode_cache(cache, file_));
  // The map sorts its keys as text, so "0,-30000" comes first and "59329,18069" last whatever the
  // order of insertion. Absent names leave no member behind, which makes a nameless place "{}".
  EXPECT_EQ(*utils::file_io::read_text(file_),
            R"({"entries":{"0,-30000":{},"1,2":{"country":"Sweden"},"59329,18069":{"locality":"Stockholm",)"
            R"("country":"Sweden"}}})");
  struct stat st {};
  ASSERT_EQ(::stat(file_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(load_geocode_cache(file_).entries, cache.entries);

  // The unknown member "version" is ignored, and an empty object reads back as a place with
  // neither name.
  auto loaded = load_text(R"({"entries":{"5,6":{}},"version":3})");
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_TRUE(place_is_unnameable(loaded.entries.at("5,6")));
  ASSERT_TRUE(save_geocode_cache(GeocodeCache{}, file_));
  EXPECT_EQ(*utils::file_io::read_text(file_), R"({"entries":{}})");
}

TEST(GeocodePlanning, CountsPerCoordinateAndAsksPerCell) {
  GeocodeCache cache;
  cache.entries["10000,20000"] = {"Town", "Land"};
  cache.entries["11000,21000"] = {};  // unnameable still counts as a hit
  cache.entries["bad"] = {};
  // The first two pairs round to the cell 50000,8000 and make one question; (40, 9) makes the
  // other. (10, 20), its near neighbour and (11, 21) are the three hits, while (0, 0) and latitude
  // 95 are skipped.
  auto plan = plan_geocode_lookups({{50.0001, 8.0001},
                                    {50.0002, 8.0002},
                                    {0, 0},
                                    {10, 20},
                                    {10.0001, 20.0001},
                                    {11, 21},
                                    {95, 1},
                                    {40, 9}},
                                   cache);
  EXPECT_EQ(plan.ask, (std::vector<CoordKey>{{50000, 8000}, {40000, 9000}}));
  EXPECT_EQ(plan.cache_hits, 3u);
  EXPECT_EQ(plan.skipped, 2u);
  // The key "bad" holds an empty place as well, but it names no cell and is left out.
  EXPECT_EQ(unnameable_key_texts(cache), std::vector<std::string>{"11000,21000"});

  auto three = plan_geocode_lookups({{1.00001, 2.00001}, {1.00002, 2.00002}, {0, 0}}, GeocodeCache{});
  EXPECT_EQ(three.ask.size(), 1u);
  EXPECT_EQ(three.cache_hits, 0u);
  EXPECT_EQ(three.skipped, 1u);
}

}  // namespace
}  // namespace tavrin::workers
