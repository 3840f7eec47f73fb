// The geocoding worker's memory of the helper's final answers: for each cell of a thousandth of
// a degree that was asked about, the place name found or the finding that there is none. Kept as
// "geocode-cache.json" in the scratch folder's "photokit" folder; owned by the one worker task.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::workers {

// round(latitude × 1000), round(longitude × 1000), halves away from zero.
struct CoordKey {
  std::int64_t latitude = 0;
  std::int64_t longitude = 0;
  friend bool operator==(const CoordKey&, const CoordKey&) = default;
};

// Both finite, |latitude| ≤ 90, |longitude| ≤ 180, and not both exactly 0.
bool valid_coordinates(double latitude, double longitude);
CoordKey coord_key_of(double latitude, double longitude);
// "59329,18069"; the cache's map key.
std::string coord_key_text(const CoordKey& key);
// The key a text names; none unless it is two decimal integers joined by one comma.
std::optional<CoordKey> coord_key_from_text(const std::string& text);

// One kept answer; both absent (or blank) marks a coordinate that has no name.
struct Place {
  std::optional<std::string> locality;
  std::optional<std::string> country;
  friend bool operator==(const Place&, const Place&) = default;
};

template <class V>
void describe(V& v, Place& r) {
  v.record("Place");
  v(codec::field("locality", r.locality).skip_if_none());
  v(codec::field("country", r.country).skip_if_none());
}

// True when neither locality nor country holds more than white space.
bool place_is_unnameable(const Place& place);

struct GeocodeCache {
  std::map<std::string, Place> entries;
};

template <class V>
void describe(V& v, GeocodeCache& r) {
  v.record("GeocodeCache");
  v(codec::field("entries", r.entries));
}

// <scratch folder>/photokit/geocode-cache.json. Creates nothing.
std::filesystem::path geocode_cache_path();

// Never fails: a missing, unreadable or unparsable file, or one without "entries", is empty.
GeocodeCache load_geocode_cache(const std::filesystem::path& file);

// Writes the compact JSON form atomically (a crash mid-write leaves the previous file whole),
// creating the folder (private, 0700) with its missing parents. The error is the folder's or
// the write's; the cache itself is untouched.
Result<> save_geocode_cache(const GeocodeCache& cache, const std::filesystem::path& file);

std::string geocode_cache_to_json(const GeocodeCache& cache);

const Place* geocode_cache_lookup(const GeocodeCache& cache, const CoordKey& key);

struct GeocodePlan {
  std::vector<CoordKey> ask;  // distinct uncached keys, in order of first appearance
  std::uint64_t cache_hits = 0;
  std::uint64_t skipped = 0;  // invalid coordinates
};

// Counts per coordinate; the ask list is per distinct key.
GeocodePlan plan_geocode_lookups(const std::vector<std::pair<double, double>>& coordinates,
                                 const GeocodeCache& cache);

// The keys of the unnameable entries, for keeping their cells out of the geocoding queue.
std::vector<std::string> unnameable_key_texts(const GeocodeCache& cache);

}  // namespace tavrin::workers
