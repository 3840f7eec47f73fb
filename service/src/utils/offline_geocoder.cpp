/*
 * Names the town nearest a coordinate from a table that is inflated, parsed and indexed once and
 * only read afterwards. Building sorts the towns into one-degree cells; a lookup measures the
 * distance to the towns of the surrounding cells alone, picks the nearest, and may trade it for a
 * city that reaches that far. The town records are views into the table text the index owns, so a
 * lookup copies the names it returns. Country codes become names last, from a short list first and
 * then by binary search.
 */
#include "utils/offline_geocoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "text/utf8.h"
#include "utils/towns_table.h"

namespace tavrin::utils {
namespace {

constexpr double kMaxDistanceKm = 30.0;
// The haversine formula multiplies by twice the radius, hence the diameter.
constexpr double kEarthDiameterKm = 12742.0;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr int kMaxReach = 20;
// Keeps 1 / cosine finite at the poles; 1 / 0.05 is 20, the same bound as kMaxReach, so change the
// two together.
constexpr double kCosineFloor = 0.05;
// The carried table holds about 171,000 towns; one reservation avoids regrowing the list.
constexpr std::size_t kReservedTowns = 180'000;
constexpr std::size_t kReservedCells = 10'000;
// A city names the places of its area within 2 km, plus 4 km for each square root of its
// population in hundred thousands, up to 25 km (Berlin and Tokyo reach 25 km, a town of 10,000
// some 3 km).
constexpr double kCityPopulation = 100'000;
constexpr double kCityReachBaseKm = 2.0;
constexpr double kCityReachPerRootKm = 4.0;
constexpr double kCityReachMaxKm = 25.0;

// How far a town of this feature code and population names its surroundings; 0 for no city.
double city_reach(std::string_view feature, std::string_view population_text) {
  // Stays 0 when the text is empty or no number, which leaves a seat with the base reach of 2 km.
  // A population of 100,000 gives 2 + 4 * 1 = 6 km; 3,400,000 gives 25.3 km, cut to 25.
  double population = 0;
  if (!population_text.empty())
    std::from_chars(population_text.data(), population_text.data() + population_text.size(), population);
  const bool seat = feature == "PPLC" || feature == "PPLA" || feature == "PPLA2";
  const bool large = !feature.empty() && feature != "PPLX" && population >= kCityPopulation;
  if (!seat && !large) return 0;
  return std::min(kCityReachBaseKm + kCityReachPerRootKm * std::sqrt(population / kCityPopulation),
                  kCityReachMaxKm);
}

// The gzip member inflated; a stream that breaks off keeps what came out before the break.
std::string inflate_gzip(std::string_view bytes) {
  std::string out;
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  out.resize(std::max<std::size_t>(bytes.size() * 4, 1 << 16));
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(out.size() - used);
    int rc = inflate(&z, Z_NO_FLUSH);
    used = out.size() - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) break;  // corrupt or cut short: keep what was read
    // Input is used up with output room to spare, so the stream stopped before its end. With no
    // room left, inflate may still hold output, and the loop goes on with a larger buffer.
    if (z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  out.resize(used);
  return out;
}

// floor(x) as a 32-bit integer, saturating at the type's limits; NaN is 0.
std::int32_t cell_of(double x) {
  // Converting a NaN or an out-of-range double to an integer is undefined in C++, so these cases
  // are settled before the cast.
  if (std::isnan(x)) return 0;
  double f = std::floor(x);
  if (f <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (f >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(f);
}

// Latitude fills the high half, longitude the low. The cast to unsigned 32 bits comes first, or
// the sign bits of a negative longitude would spill over the latitude.
std::uint64_t cell_key(std::int32_t lat, std::int32_t lon) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(lat)) << 32) |
         static_cast<std::uint32_t>(lon);
}

bool read_degrees(std::string_view field, double& out) {
  if (!field.empty() && field.front() == '+') return false;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
  return ec == std::errc() && end == field.data() + field.size();
}

// The longitude difference needs no wrapping, as the squared sine of its half repeats every 360°:
// 179.9 and -179.95 count as 0.15° apart.
double haversine_km(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
  const double dp = (lat2 - lat1) * kDegToRad, dl = (lon2 - lon1) * kDegToRad;
  const double sp = std::sin(dp / 2), sl = std::sin(dl / 2);
  const double a = sp * sp + std::cos(p1) * std::cos(p2) * sl * sl;
  return kEarthDiameterKm * std::asin(std::sqrt(a));
}

// Names people know better than the ISO wording.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kCommonNames{{
    {"GB", "United Kingdom"},
    {"US", "United States"},
    {"RU", "Russia"},
    {"KR", "South Korea"},
    {"KP", "North Korea"},
    {"IR", "Iran"},
    {"VE", "Venezuela"},
    {"BO", "Bolivia"},
    {"TZ", "Tanzania"},
    {"SY", "Syria"},
    {"LA", "Laos"},
    {"VN", "Vietnam"},
    {"MD", "Moldova"},
    {"TW", "Taiwan"},
    {"CZ", "Czechia"},
    {"NL", "Netherlands"},
    {"BS", "Bahamas"},
    {"CD", "Congo (DRC)"},
    {"CG", "Congo"},
    {"PS", "Palestinian Territories"},
    {"MK", "North Macedonia"},
    {"FM", "Micronesia"},
    {"BN", "Brunei"},
}};

struct IsoName {
  std::string_view code;
  std::string_view name;
};

// Must stay sorted by code, since iso_country_name searches it by halves.
constexpr IsoName kIsoNames[] = {
#include "utils/iso_country_names.inc"
};

}  // namespace

TownIndex build_town_index_from_gzip(std::string_view gzip_bytes) {
  TownIndex index;
  index.text = inflate_gzip(gzip_bytes);
  if (!text::is_valid_utf8(index.text)) index.text.clear();
  index.towns.reserve(kReservedTowns);
  index.cells.reserve(kReservedCells);
  // Each town's cell number, then a counting sort into one flat list per cell.
  std::vector<std::uint32_t> town_cell;
  town_cell.reserve(kReservedTowns);
  std::vector<std::uint32_t> counts;
  // From here on the text must not change: the fields cut from it are stored in the records as
  // views.
  std::string_view rest = index.text;
  while (!rest.empty()) {
    std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::array<std::string_view, 7> fields;
    std::size_t n = 0;
    std::size_t start = 0;
    while (n < fields.size()) {
      std::size_t tab = line.find('\t', start);
      fields[n++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    // Lines are dropped before a cell is made for them, so each numbered cell holds at least one
    // town. Absent sixth and seventh fields stay empty and give a city reach of 0.
    if (n < 5) continue;
    TownRecord town{fields[2], fields[3], fields[4], 0, 0, city_reach(fields[5], fields[6])};
    if (!read_degrees(fields[0], town.latitude) || !read_degrees(fields[1], town.longitude)) continue;
    // A new cell takes the next free number, so numbers run from 0 without gaps and can index
    // `counts`.
    auto [cell, added] = index.cells.try_emplace(cell_key(cell_of(town.latitude), cell_of(town.longitude)),
                                                 static_cast<std::uint32_t>(counts.size()));
    if (added) counts.push_back(0);
    ++counts[cell->second];
    town_cell.push_back(cell->second);
    index.towns.push_back(town);
  }
  // The extra entry closes the last cell: counts of 2 and 1 give 0, 2, 3.
  index.cell_begin.assign(counts.size() + 1, 0);
  for (std::size_t c = 0; c < counts.size(); ++c) index.cell_begin[c + 1] = index.cell_begin[c] + counts[c];
  index.positions.resize(index.towns.size());
  // One write cursor per cell. Going through the towns in ascending order keeps table order within
  // a cell, which ties rely on: towns in cells 0, 1, 0 give positions 0, 2, 1.
  std::vector<std::uint32_t> next(index.cell_begin.begin(), index.cell_begin.end() - 1);
  for (std::uint32_t i = 0; i < town_cell.size(); ++i) index.positions[next[town_cell[i]]++] = i;
  return index;
}

const TownIndex& town_index() {
  static const TownIndex index = build_town_index_from_gzip(embedded_towns_gzip());
  return index;
}

// A degree of longitude shrinks with the cosine of the latitude, so more columns are needed to
// cover the same distance. At 85° the cosine is about 0.087, and 1 / 0.087 rounds up to 12.
int longitude_reach(double latitude) {
  const double c = std::max(std::fabs(std::cos(latitude * kDegToRad)), kCosineFloor);
  return static_cast<int>(std::min(std::ceil(1.0 / c), static_cast<double>(kMaxReach)));
}

GeocodeResult reverse_geocode_in(const TownIndex& index, double latitude, double longitude) {
  if (index.cells.empty()) return {};
  const std::int32_t row = cell_of(latitude), column = cell_of(longitude);
  const int k = longitude_reach(latitude);
  const TownRecord* best = nullptr;
  double best_km = 0;
  // The cities whose reach holds the coordinate, in scan order; there are few.
  std::vector<std::pair<const TownRecord*, double>> cities;
  // One row either side is enough, as a degree of latitude is about 111 km. The 64-bit counters
  // keep the steps past a saturated row or column from overflowing.
  for (std::int64_t r = static_cast<std::int64_t>(row) - 1; r <= static_cast<std::int64_t>(row) + 1; ++r) {
    for (std::int64_t c = static_cast<std::int64_t>(column) - k; c <= static_cast<std::int64_t>(column) + k;
         ++c) {
      // Column 180 is column -180 again, so a lookup at 179.9 also finds a town at -179.95.
      std::int64_t wrapped = c >= 180 ? c - 360 : c < -180 ? c + 360 : c;
      if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max() ||
          wrapped < std::numeric_limits<std::int32_t>::min() ||
          wrapped > std::numeric_limits<std::int32_t>::max())
        continue;
      auto cell =
          index.cells.find(cell_key(static_cast<std::int32_t>(r), static_cast<std::int32_t>(wrapped)));
      if (cell == index.cells.end()) continue;
      for (std::uint32_t p = index.cell_begin[cell->second]; p < index.cell_begin[cell->second + 1]; ++p) {
        const TownRecord& town = index.towns[index.positions[p]];
        double km = haversine_km(latitude, longitude, town.latitude, town.longitude);
        // Strictly less, so the first scanned of equally near towns stays.
        if (!best || km < best_km) {
          best = &town;
          best_km = km;
        }
        // Gathered during the scan because whether a city is wanted depends on the nearest town,
        // known only at the end.
        if (town.city_reach_km > 0 && km <= town.city_reach_km) cities.emplace_back(&town, km);
      }
    }
  }
  // Written as a negation so that a NaN distance is turned away too; `best_km > kMaxDistanceKm`
  // would let it through.
  if (!best || !(best_km <= kMaxDistanceKm)) return {};
  // A district inside a city: the nearest city of the same country and area that reaches here.
  if (best->city_reach_km == 0) {
    const TownRecord* city = nullptr;
    double city_km = 0;
    for (const auto& [town, km] : cities)
      if (town->country_code == best->country_code && town->admin_area == best->admin_area &&
          (!city || km < city_km)) {
        city = town;
        city_km = km;
      }
    if (city) best = city;
  }
  GeocodeResult result;
  result.locality = std::string(best->name);
  result.country = country_display_name(best->country_code);
  if (!best->admin_area.empty()) result.admin_area = std::string(best->admin_area);
  return result;
}

GeocodeResult offline_reverse_geocode(double latitude, double longitude) {
  return reverse_geocode_in(town_index(), latitude, longitude);
}

// The short list goes first because many of its codes have an ISO name as well: "KR" gives "South
// Korea", not "Korea (Republic of)".
std::string country_display_name(std::string_view code) {
  if (code.size() == 2)
    for (const auto& [c, name] : kCommonNames)
      if (c == code) return std::string(name);
  if (auto iso = iso_country_name(code)) return *iso;
  return std::string(code);
}

std::optional<std::string> iso_country_name(std::string_view code) {
  if (code.size() != 2) return std::nullopt;
  auto it = std::lower_bound(std::begin(kIsoNames), std::end(kIsoNames), code,
                             [](const IsoName& e, std::string_view c) { return e.code < c; });
  // The search stops at the first code not below the wanted one, which for an unlisted code is a
  // neighbour or the end, so equality is tested here.
  if (it == std::end(kIsoNames) || it->code != code) return std::nullopt;
  return std::string(it->name);
}

}  // namespace tavrin::utils
