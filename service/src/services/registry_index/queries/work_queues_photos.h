// Photo work found through the index: text recognition, people and location enrichment and
// reverse geocoding candidates, the uuids of visible photos for the photo self-check, and the
// notes made from one source file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

struct OcrCandidate {
  std::string file_path;
  std::string photo_uuid;
};

struct EnrichmentCandidate {
  std::string file_path;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> people;  // the column as stored
  std::optional<double> latitude;
};

struct GeocodingCandidate {
  std::string file_path;
  double latitude = 0;
  double longitude = 0;
};

// More coordinate keys than this are not passed to the geocoding query.
inline constexpr std::size_t kMaxGeocodingKeys = 5000;

// "52520,13405" for 52.52, 13.405: each coordinate times 1000, rounded half away from zero as
// SQLite's ROUND does, so it matches the key the geocoding query computes for a row.
std::string coordinate_key(double latitude, double longitude);

// Photos with a uuid whose recognised text was never written (NULL; the empty text is a
// result), newest first.
Result<std::vector<OcrCandidate>> registry_pending_ocr_items(const RegistryIndex& index, std::int64_t limit);

// Photos and videos with a uuid that lack people, or lack a location that is not known to be
// missing, newest first.
Result<std::vector<EnrichmentCandidate>> registry_pending_enrichment_items(const RegistryIndex& index,
                                                                           std::int64_t limit);

// Photos and videos with usable coordinates and no place name yet, newest first, leaving out
// those whose coordinate_key is in `excluded_keys` (ignored, with a warning, when there are
// more than kMaxGeocodingKeys).
Result<std::vector<GeocodingCandidate>> registry_pending_geocoding_items(
    const RegistryIndex& index, std::int64_t limit, const std::vector<std::string>& excluded_keys);

// Uuids of photos that are not hidden, newest first. A row that cannot be read is an error.
Result<std::vector<std::string>> registry_visible_photo_uuids(const RegistryIndex& index, std::int64_t limit);
Result<std::optional<std::string>> registry_first_visible_photo_uuid(const RegistryIndex& index);

// Up to five note paths whose source_file is `source_file`, in no particular order.
Result<std::vector<std::string>> registry_paths_by_source_file(const RegistryIndex& index,
                                                               const std::string& source_file);

}  // namespace tavrin::services
