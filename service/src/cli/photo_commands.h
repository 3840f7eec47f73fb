// The small commands the service runs as its own helpers: `geocode-batch` (names coordinates
// with the offline geocoder), `fetch-cloud-ids` and `photos-probe` (this platform has no photo
// library, so they answer that nothing is there). Each reads its request from `in` and writes
// one JSON line to `out`; on an error nothing is written.
#pragma once

#include <iosfwd>

#include "base/error.h"
#include "cli/cli.h"

namespace tavrin::cli {

// Reads a JSON array of coordinates and prints one answer per coordinate, in order. Fails with
// "could not read coordinates from stdin as JSON: <reader's error>".
Result<> run_geocode_batch(const GeocodeBatch& cmd, std::istream& in, std::ostream& out);

// Reads a JSON array of texts and prints "{}". Fails with "Invalid JSON input: <error>. Expected
// a JSON array of strings."
Result<> run_fetch_cloud_ids(std::istream& in, std::ostream& out);

// Prints the unavailable access view.
Result<> run_photos_probe(const PhotosProbe& cmd, std::ostream& out);

}  // namespace tavrin::cli
