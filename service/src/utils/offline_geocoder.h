// Naming a coordinate without any network service: the nearest town within 30 km in the town
// table the service carries (utils/towns_table.h), answered as a GeocodeResult with the town's
// name, its first-level area and its country's English name. A district of a city is answered
// with the city's name: people say Berlin, not "Mitte".
//
// The table is decompressed and indexed on the first lookup of a process, once; callers that
// arrive meanwhile wait. Afterwards lookups read the index without locks. Nothing fails
// visibly: a coordinate with no town near it (or a NaN) gets an answer with every field absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/geocode_records.h"

namespace tavrin::utils {

// One town; the texts point into the owning index's table text.
struct TownRecord {
  std::string_view name;
  std::string_view admin_area;
  std::string_view country_code;
  double latitude = 0;
  double longitude = 0;
  // For a city (a capital or seat of a first- or second-level area, or a place that is no
  // district and has 100,000 people or more): how far around it a place of its area is named
  // after it, growing with its population. 0 for every other town.
  double city_reach_km = 0;
};

// The towns in table order and, for each 1° × 1° cell (floor of latitude, floor of longitude),
// the positions of its towns in table order: cell number c holds
// positions[cell_begin[c]] up to positions[cell_begin[c + 1]]. Not copyable: the records point
// into `text`.
struct TownIndex {
  std::string text;
  std::vector<TownRecord> towns;
  std::unordered_map<std::uint64_t, std::uint32_t> cells;  // cell key to cell number
  std::vector<std::uint32_t> cell_begin;
  std::vector<std::uint32_t> positions;

  TownIndex() = default;
  TownIndex(const TownIndex&) = delete;
  TownIndex& operator=(const TownIndex&) = delete;
  TownIndex(TownIndex&&) = default;
  TownIndex& operator=(TownIndex&&) = default;
};

// Indexes a gzip-compressed table: lines of latitude, longitude, name, area and country code,
// then optionally the GeoNames feature code and population, tab-separated. A line with fewer
// than five fields or unreadable numbers is skipped; a stream that breaks off keeps the text read
// so far; text that is not UTF-8 gives an empty index.
TownIndex build_town_index_from_gzip(std::string_view gzip_bytes);

// The carried table's index, built on first use.
const TownIndex& town_index();

// How many longitude cells either side a lookup at `latitude` scans: 1 at the equator, 2 at
// 60°, at most 20 near the poles.
int longitude_reach(double latitude);

// The nearest town of `index` within 30 km by great-circle distance; among equally near towns
// the first scanned (rows from south to north, columns west to east, then table order). When
// that town is no city and the nearest city of the same country and area reaches the
// coordinate, the city instead.
GeocodeResult reverse_geocode_in(const TownIndex& index, double latitude, double longitude);

// reverse_geocode_in over the carried table.
GeocodeResult offline_reverse_geocode(double latitude, double longitude);

// The country name shown for an ISO 3166-1 alpha-2 code: a common short name for some ("GB" is
// "United Kingdom"), else the ISO name, else the code unchanged.
std::string country_display_name(std::string_view code);

// The ISO 3166-1 English short name of an assigned upper-case alpha-2 code; none otherwise.
std::optional<std::string> iso_country_name(std::string_view code);

}  // namespace tavrin::utils
