// The geocoding worker's call to its helper process: the service's own `geocode-batch` (or a
// stand-in program in tests), given the coordinates of the cells to name on standard input and
// answering one GeocodeResult per coordinate on standard output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "utils/geocode_records.h"
#include "workers/geocoding_processor/geocode_cache.h"

namespace tavrin::workers {

struct GeocodeHelper {
  // The program and its arguments.
  std::vector<std::string> argv;
  // None: helper_time_limit of the number of coordinates asked.
  std::optional<std::chrono::milliseconds> time_limit;
};

// The running executable with the argument "geocode-batch".
GeocodeHelper own_geocode_helper();

// 60 s plus 240 ms for each coordinate, cut to whole seconds: 108 s for 200.
std::chrono::seconds helper_time_limit(std::size_t coordinates);

// Blocking. Sends each key ÷ 1000 as a Coord and reads the answers, aligned with `keys`. A
// helper that cannot start, outlives its limit (it is ended with its process group), exits
// non-zero, prints something unreadable or answers about a different number of coordinates is
// an error whose text says which.
Result<std::vector<utils::GeocodeResult>> ask_geocode_helper(const GeocodeHelper& helper,
                                                             const std::vector<CoordKey>& keys);

}  // namespace tavrin::workers
