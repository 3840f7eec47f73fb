// The geocoding worker: every 60 seconds it takes up to 200 photos and videos of the registry
// index that have coordinates but no place name, asks its helper (`geocode-batch`) about the
// cells it has no kept answer for, keeps the final answers in the geocode cache and writes
// `locality`, `country` and the containing known place's `location_name` into the notes. It
// stands aside while a transcription runs, pauses after throttled answers and backs off (60 s
// doubling to 1800 s) while the helper keeps failing.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "utils/geocode_records.h"
#include "workers/geocoding_processor/geocode_cache.h"
#include "workers/geocoding_processor/geocode_helper.h"
#include "workers/manager.h"

namespace tavrin::workers {

struct GeocodingCounters {
  std::uint64_t pending = 0, written = 0, unchanged = 0, cache_hits = 0, skipped = 0, asked = 0, resolved = 0,
                throttled = 0, unavailable = 0;
  friend bool operator==(const GeocodingCounters&, const GeocodingCounters&) = default;
};

inline constexpr std::uint64_t kMaxBackoffSecs = 1800;

// The worker's state, owned by its one task.
struct GeocodingWorker {
  std::filesystem::path notes_dir;  // known places lie in <notes_dir>/life/places
  WorkerEventFn emit;
  RegistryIndexSlotHandle registry_index;
  std::shared_ptr<std::atomic<bool>> transcription_active;
  GeocodeHelper helper = own_geocode_helper();
  std::filesystem::path cache_file = geocode_cache_path();
  GeocodeCache cache;
  std::uint64_t backoff_secs = 0;
};

// What one round did. Rounds that end before planning (no index, no items, a transcription)
// have `planned` false and leave the back-off alone.
struct GeocodingRound {
  bool planned = false;
  GeocodingCounters counters;
  bool throttle_pause = false;  // wait 10 s before the next tick
};

// Files the helper's answers, in key order: successes and "no result" errors are cached (the
// latter as unnameable), throttling ("throttl" or "rate", any case) is counted and asked again
// later, any other error counts as unavailable.
void apply_geocode_answers(const std::vector<CoordKey>& keys,
                           const std::vector<utils::GeocodeResult>& answers, GeocodeCache& cache,
                           GeocodingCounters& counters);

// The back-off after a planned round: 60, doubling, at most 1800 when the round resolved
// nothing and had unavailable answers; 0 otherwise.
std::uint64_t backoff_after_round(std::uint64_t backoff_secs, const GeocodingCounters& counters);

// One round (query, plan, helper, notes, summary, pacing); updates the cache and back-off.
boost::asio::awaitable<GeocodingRound> run_geocoding_round(GeocodingWorker& worker);

// The worker's body: loads the cache, then rounds on a 60-second schedule until cancelled.
boost::asio::awaitable<void> run_geocoding_processor(GeocodingWorker worker);

}  // namespace tavrin::workers
