#include "utils/geocode_records.h"

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::utils {

std::string coords_to_json(const std::vector<Coord>& coords) { return codec::to_json_text(coords); }

std::string geocode_results_to_json(const std::vector<GeocodeResult>& results) {
  return codec::to_json_text(results);
}

Result<std::vector<Coord>> coords_from_json(std::string_view text) {
  return codec::from_json_text<std::vector<Coord>>(text);
}

Result<std::vector<GeocodeResult>> geocode_results_from_json(std::string_view text) {
  return codec::from_json_text<std::vector<GeocodeResult>>(text);
}

}  // namespace tavrin::utils
