// The records exchanged with the `geocode-batch` helper: the coordinates asked about and one
// answer per coordinate, in request order. Both sides (the helper command and the geocoding
// worker) read and write them here, so the two can never disagree about the wire form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::utils {

// One requested coordinate in degrees.
struct Coord {
  double latitude = 0;
  double longitude = 0;
};

template <class V>
void describe(V& v, Coord& r) {
  v.record("Coord");
  v(codec::field("latitude", r.latitude));
  v(codec::field("longitude", r.longitude));
}

// One answer; `error` is absent on success. Every member is written, null when absent.
struct GeocodeResult {
  std::optional<std::string> locality;
  std::optional<std::string> country;
  std::optional<std::string> admin_area;
  std::optional<std::string> sub_locality;
  std::optional<std::string> error;

  friend bool operator==(const GeocodeResult&, const GeocodeResult&) = default;
};

template <class V>
void describe(V& v, GeocodeResult& r) {
  v.record("GeocodeResult");
  v(codec::field("locality", r.locality));
  v(codec::field("country", r.country));
  v(codec::field("adminArea", r.admin_area));
  v(codec::field("subLocality", r.sub_locality));
  v(codec::field("error", r.error));
}

// What an answer's `error` text says, read once where the helper's answer comes in: rate_limited
// when it tells of throttling or a rate limit ("throttl" anywhere, or "rate" starting a word, so
// "generate" is not one), not_found for "no result", unavailable otherwise. Letter case does not
// matter.
ErrorKind geocode_answer_error_kind(std::string_view error);

// The request or answer as compact JSON (no line feed).
std::string coords_to_json(const std::vector<Coord>& coords);
std::string geocode_results_to_json(const std::vector<GeocodeResult>& results);

// Reads a whole JSON array; white space may follow it, nothing else. The error is the reader's
// text ("missing field `longitude` at line 1 column 20").
Result<std::vector<Coord>> coords_from_json(std::string_view text);
Result<std::vector<GeocodeResult>> geocode_results_from_json(std::string_view text);

}  // namespace tavrin::utils
