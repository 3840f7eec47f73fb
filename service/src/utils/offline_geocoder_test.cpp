#include "utils/offline_geocoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>

namespace tavrin::utils {
namespace {

std::string gzip_of(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Kilometres along a meridian as degrees of latitude on the geocoder's sphere.
double km_north(double km) {
  return km / (12742.0 / 2) * 180 / 3.14159265358979323846;
}

std::string line(double lat, double lon, std::string name, std::string area, std::string country) {
  return std::to_string(lat) + "\t" + std::to_string(lon) + "\t" + name + "\t" + area + "\t" + country + "\n";
}

class OfflineGeocoderTest : public ::testing::Test {
 protected:
  OfflineGeocoderTest() {
    std::string t;
    // 29 km north and 31 km south of (10, 20).
    t += line(10 + km_north(29), 20, "Near", "North Area", "SE");
    t += line(10 - km_north(31), 20, "Far", "South Area", "SE");
    // Across the antimeridian from (0, 179.9).
    t += line(0, -179.95, "Eastside", "", "FJ");
    // Two towns 0.25° either side of (11, 30), in different rows: the southern row is scanned first.
    t += line(11.25, 30, "Row eleven", "", "GB");
    t += line(10.75, 30, "Row ten", "", "GB");
    // Two towns 0.25° either side of (40.5, 30), in one cell: table order decides.
    t += line(40.75, 30, "First listed", "", "US");
    t += line(40.25, 30, "Second listed", "", "US");
    // Two cells east of (85, 20.1), within reach at that latitude.
    t += line(85, 22.9, "Polar", "", "XK");
    t += line(-5, -40, "Nowhere", "", "ZZ");
    t += "1\t2\tshort line\n";
    t += "x\t2\tBad\t\tSE\n";
    t += "3\t4\tCarriage\tArea\tSZ\r\n";
    index_ = build_town_index_from_gzip(gzip_of(t));
  }
  GeocodeResult at(double lat, double lon) const { return reverse_geocode_in(index_, lat, lon); }

  TownIndex index_;
};

TEST_F(OfflineGeocoderTest, UnusableLinesAreSkipped) {
  ASSERT_EQ(index_.towns.size(), 10u);
  EXPECT_EQ(index_.towns.back().name, "Carriage");
  EXPECT_EQ(index_.towns.back().country_code, "SZ");  // the "\r" is gone
}

TEST_F(OfflineGeocoderTest, NearestTownWithin30KmAnswers) {
  EXPECT_EQ(at(10, 20), (GeocodeResult{"Near", "Sweden", "North Area", std::nullopt, std::nullopt}));
  EXPECT_EQ(at(10 + km_north(60), 20), GeocodeResult{});  // 31 km from Near, 91 km from Far
  EXPECT_EQ(at(10 - km_north(32), 20).locality, "Far");
  EXPECT_EQ(at(0, -30), GeocodeResult{});  // open sea
  EXPECT_EQ(at(std::nan(""), 20), GeocodeResult{});
}

TEST_F(OfflineGeocoderTest, ColumnsWrapAcrossTheAntimeridian) {
  auto r = at(0, 179.9);
  EXPECT_EQ(r.locality, "Eastside");
  EXPECT_EQ(r.country, "Fiji");
  EXPECT_EQ(r.admin_area, std::nullopt);  // empty area
}

TEST_F(OfflineGeocoderTest, TiesGoToTheFirstScanned) {
  EXPECT_EQ(at(11, 30).locality, "Row ten");
  EXPECT_EQ(at(40.5, 30).locality, "First listed");
}

TEST_F(OfflineGeocoderTest, ReachWidensTowardsThePoles) {
  EXPECT_EQ(longitude_reach(0), 1);
  EXPECT_EQ(longitude_reach(60), 2);
  EXPECT_EQ(longitude_reach(-60), 2);
  EXPECT_EQ(longitude_reach(85), 12);
  EXPECT_EQ(longitude_reach(89.5), 20);
  EXPECT_EQ(longitude_reach(90), 20);
  auto polar = at(85, 20.1);
  EXPECT_EQ(polar.locality, "Polar");
  EXPECT_EQ(polar.country, "XK");
}

TEST(OfflineGeocoderTable, BrokenTablesGiveWhatCouldBeRead) {
  const std::string good = line(1, 1, "One", "", "SE") + line(2, 2, "Two", "", "SE");
  std::string many;
  for (int i = 0; i < 3000; ++i) many += line(i % 80, i % 170, "Town " + std::to_string(i * 7919), "", "SE");
  std::string gz = gzip_of(many);
  gz.resize(gz.size() / 2);
  const auto cut = build_town_index_from_gzip(gz).towns.size();
  EXPECT_GT(cut, 100u);
  EXPECT_LT(cut, 3000u);
  EXPECT_TRUE(build_town_index_from_gzip(gzip_of(good + line(3, 3, "Bad\xff", "", "SE"))).towns.empty());
  EXPECT_TRUE(build_town_index_from_gzip("not gzip").towns.empty());
  const TownIndex empty;
  EXPECT_EQ(reverse_geocode_in(empty, 1, 1), GeocodeResult{});
}

TEST(OfflineGeocoderNames, CountryNames) {
  struct Case {
    const char* code;
    const char* shown;
  };
  for (const Case& c : {Case{"GB", "United Kingdom"}, Case{"US", "United States"}, Case{"SZ", "Swaziland"},
                        Case{"KR", "South Korea"}, Case{"VA", "Holy See"}, Case{"AX", "Åland Islands"},
                        Case{"CI", "Côte d'Ivoire"}, Case{"SE", "Sweden"}, Case{"XK", "XK"}, Case{"gb", "gb"},
                        Case{"GBR", "GBR"}, Case{"", ""}})
    EXPECT_EQ(country_display_name(c.code), c.shown) << c.code;
  EXPECT_EQ(iso_country_name("KR"), "Korea (Republic of)");
  EXPECT_EQ(iso_country_name("FK"), "Falkland Islands (Malvinas)");
  for (const char* none : {"gb", "XK", "G", "GBR", ""})
    EXPECT_EQ(iso_country_name(none), std::nullopt) << none;
}

// A district is answered with the name of the city it lies in, when both are near; a village of
// another area, a town that is a city itself, and a district beyond the city's reach keep theirs.
TEST(OfflineGeocoderCities, DistrictsAreNamedAfterTheirCity) {
  auto classed = [](double lat, double lon, std::string name, std::string area, std::string feature,
                    std::string population) {
    std::string text = line(lat, lon, std::move(name), std::move(area), "DE");
    text.pop_back();
    return text + "\t" + feature + "\t" + population + "\n";
  };
  std::string t;
  t += classed(50, 10, "Metro", "Metro State", "PPLC", "3400000");  // reaches 25 km
  t += classed(50 + km_north(3), 10, "Centre", "Metro State", "PPLX", "81000");
  t += classed(50 - km_north(20), 10, "Suburb", "Metro State", "", "");
  t += classed(50 - km_north(30), 10, "Edge", "Metro State", "PPLX", "5000");
  t += classed(50 + km_north(10), 10, "Borough", "Metro State", "PPL", "150000");  // a city itself
  t += classed(50 + km_north(18), 10, "Village", "Other State", "PPL", "900");
  t += classed(50 + km_north(19.5), 10, "Seat", "Other State", "PPLA2", "40000");  // reaches 5.2 km
  t += classed(50 + km_north(22), 10, "Hamlet", "Other State", "", "");
  const TownIndex index = build_town_index_from_gzip(gzip_of(t));
  const std::pair<double, std::string> cases[] = {
      {3.2, "Metro"},                        // Centre is nearer, a district of Metro
      {-19.0, "Metro"},                      // a place of unknown class in Metro's area, within its reach
      {-29.0, "Edge"},                       // 29 km from Metro: beyond its reach
      {10.2, "Borough"},                     // a city in its own right
      {18.1, "Seat"},                        // Village lies in Seat's area and within its reach
      {23.0, "Seat"},    {12.0, "Borough"},  // Borough is nearest; Metro's area, but no district
  };
  for (const auto& [km, name] : cases) {
    auto r = reverse_geocode_in(index, 50 + km_north(km), 10);
    EXPECT_EQ(r.locality, name) << km << " km";
  }
  // Without the class fields a table reads as before: the nearest town.
  EXPECT_EQ(
      reverse_geocode_in(build_town_index_from_gzip(gzip_of(line(50, 10, "Metro", "A", "DE") +
                                                            line(50 + km_north(3), 10, "Centre", "A", "DE"))),
                         50 + km_north(3.2), 10)
          .locality,
      "Centre");
}

TEST(OfflineGeocoderCarried, CitiesRatherThanTheirDistricts) {
  const std::tuple<double, double, std::string> places[] = {
      {52.5200, 13.4049, "Berlin"},  // at Mitte
      {52.4997, 13.4034, "Berlin"},  // at Kreuzberg
      {35.6755, 139.6399, "Tokyo"},  // at Eifuku
      {41.8902, 12.4922, "Rome"},    // the Colosseum
      {41.8833, 12.4667, "Rome"},    // at Trastevere
  };
  for (const auto& [lat, lon, name] : places)
    EXPECT_EQ(offline_reverse_geocode(lat, lon).locality, name) << name;
  // Potsdam is a city of another area, beside Berlin.
  EXPECT_EQ(offline_reverse_geocode(52.3989, 13.0657).locality, "Potsdam");
}

TEST(OfflineGeocoderCarried, StockholmFromTheCarriedTable) {
  auto r = offline_reverse_geocode(59.3293, 18.0686);
  EXPECT_EQ(r, (GeocodeResult{"Stockholm", "Sweden", "Stockholm", std::nullopt, std::nullopt}));
  EXPECT_GT(town_index().towns.size(), 100'000u);
}

}  // namespace
}  // namespace tavrin::utils
