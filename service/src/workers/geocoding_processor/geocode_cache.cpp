/*
 * Maps coordinates to integer cells and keeps one answer per cell in a JSON file, so that a cell
 * with a kept answer need not be asked about again. Planning checks a coordinate, rounds it to a
 * cell and looks that cell's text up in the map; what is neither invalid nor known goes on the ask
 * list. Nothing is held here between calls: the caller passes the cache in and decides when it is
 * loaded and saved.
 */
#include "workers/geocoding_processor/geocode_cache.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "text/trim.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"

namespace tavrin::workers {
namespace fs = std::filesystem;

namespace {

bool blank(const std::optional<std::string>& text) {
  return !text || text::trim_ascii(*text).empty();
}

bool read_int(std::string_view text, std::int64_t& out) {
  if (text.empty() || text.front() == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Parsing must reach the end of the text: in "1,2,3" the part after the first comma is "2,3",
  // where from_chars stops at the second comma, so the key is refused.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool valid_coordinates(double latitude, double longitude) {
  // The zero test is on the exact doubles, not on the cell: (0, 0.0001) passes although its key is
  // "0,0".
  return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
         std::fabs(longitude) <= 180 && !(latitude == 0 && longitude == 0);
}

CoordKey coord_key_of(double latitude, double longitude) {
  // Needs coordinates that passed valid_coordinates, since converting NaN or a huge double to an
  // integer is undefined. The conversion also drops the sign of a negative zero: -0.0004 gives
  // -0.4, rounds to -0.0 and becomes 0.
  return {static_cast<std::int64_t>(std::round(latitude * 1000)),
          static_cast<std::int64_t>(std::round(longitude * 1000))};
}

std::string coord_key_text(const CoordKey& key) {
  return fmt::format("{},{}", key.latitude, key.longitude);
}

std::optional<CoordKey> coord_key_from_text(const std::string& text) {
  auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  CoordKey key;
  if (!read_int(std::string_view(text).substr(0, comma), key.latitude) ||
      !read_int(std::string_view(text).substr(comma + 1), key.longitude))
    return std::nullopt;
  return key;
}

bool place_is_unnameable(const Place& place) {
  return blank(place.locality) && blank(place.country);
}

fs::path geocode_cache_path() {
  return utils::brand_scratch_dir() / "photokit" / "geocode-cache.json";
}

GeocodeCache load_geocode_cache(const fs::path& file) {
  auto text = utils::file_io::read_text(file);
  if (!text) return {};
  auto cache = codec::from_json_text<GeocodeCache>(*text);
  return cache ? std::move(*cache) : GeocodeCache{};
}

std::string geocode_cache_to_json(const GeocodeCache& cache) {
  return codec::to_json_text(cache);
}

Result<> save_geocode_cache(const GeocodeCache& cache, const fs::path& file) {
  if (auto ec = utils::create_private_dirs(file.parent_path()))
    return fail(fmt::format("Failed to create {}: {}", file.parent_path().string(), ec.message()));
  return utils::atomic_write_file_blocking(file, geocode_cache_to_json(cache));
}

const Place* geocode_cache_lookup(const GeocodeCache& cache, const CoordKey& key) {
  if (cache.entries.empty()) return nullptr;
  auto it = cache.entries.find(coord_key_text(key));
  // The pointer leads into the map itself. Adding other entries leaves it valid; erasing its entry
  // or destroying the cache does not.
  return it == cache.entries.end() ? nullptr : &it->second;
}

GeocodePlan plan_geocode_lookups(const std::vector<std::pair<double, double>>& coordinates,
                                 const GeocodeCache& cache) {
  GeocodePlan plan;
  for (const auto& [latitude, longitude] : coordinates) {
    if (!valid_coordinates(latitude, longitude)) {
      ++plan.skipped;
      continue;
    }
    CoordKey key = coord_key_of(latitude, longitude);
    // An unnameable entry is a hit too, so a cell known to have no name is not asked about again.
    if (geocode_cache_lookup(cache, key)) {
      ++plan.cache_hits;
      continue;
    }
    if (std::find(plan.ask.begin(), plan.ask.end(), key) == plan.ask.end()) plan.ask.push_back(key);
  }
  return plan;
}

std::vector<std::string> unnameable_key_texts(const GeocodeCache& cache) {
  std::vector<std::string> keys;
  // Texts that do not parse as a key are passed over, and the rest are rendered anew from their
  // numbers, so "007,1" comes out as "7,1".
  for (const auto& [text, place] : cache.entries)
    if (place_is_unnameable(place))
      if (auto key = coord_key_from_text(text)) keys.push_back(coord_key_text(*key));
  return keys;
}

}  // namespace tavrin::workers
