/*
 * Runs the geocoding rounds. A round fetches pending items from the registry index, sorts their
 * coordinates against the cache, asks the helper about the unknown cells, files the answers in the
 * cache and then names the notes from the cache alone. Cached and fresh answers therefore take the
 * same way into a note. The outer loop owns the worker state and paces the rounds by the back-off
 * and throttle pause that the last round left. Files and the helper process are mostly handled
 * through spawn_blocking_and_wait, whose lambdas borrow locals of the waiting coroutine.
 */
#include "workers/geocoding_processor/geocoding_processor.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>

#include "base/log.h"
#include "services/registry_index/queries/work_queues_photos.h"
#include "services/registry_index/store/places.h"
#include "services/timeline_service/reindex.h"
#include "utils/async/blocking_bridge.h"
#include "workers/geocoding_processor/geocoding_note.h"

namespace tavrin::workers {
namespace asio = boost::asio;

namespace {

constexpr std::string_view kLog = "tavrin::workers::geocoding_processor";
constexpr std::int64_t kBatchLimit = 200;
constexpr auto kTick = std::chrono::seconds(60);
constexpr std::uint64_t kThrottlePauseSecs = 10;
constexpr std::uint64_t kFirstBackoffSecs = 60;

bool named(const std::optional<std::string>& text) {
  return text && text->find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

asio::awaitable<void> sleep_secs(std::uint64_t secs) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(secs));
  // A cancelled wait comes out of co_await as an exception; nothing here catches it, so it also
  // ends the loop that is sleeping.
  co_await timer.async_wait(asio::use_awaitable);
}

struct PendingItems {
  bool index_open = false;
  std::vector<services::GeocodingCandidate> items;
};

asio::awaitable<PendingItems> query_pending(GeocodingWorker& w, const std::vector<std::string>& excluded) {
  PendingItems out;
  if (!w.registry_index) co_return out;
  auto slot = co_await w.registry_index->read();
  // The slot may hold no index. That yields an empty list, which run_geocoding_round treats like
  // an empty queue.
  if (!*slot || !**slot) co_return out;
  out.index_open = true;
  const services::RegistryIndex& index = ***slot;
  // The lambda borrows index and excluded. Both stay valid because the coroutine, and slot with
  // it, waits here until the query is done.
  auto items = co_await utils::spawn_blocking_and_wait(
      [&] { return services::registry_pending_geocoding_items(index, kBatchLimit, excluded); });
  if (!items) {
    TV_ERROR(kLog, "Geocoding: failed to query pending items: {}", items.error().to_string());
    co_return out;
  }
  out.items = std::move(*items);
  co_return out;
}

asio::awaitable<void> update_notes(GeocodingWorker& w, const std::vector<services::GeocodingCandidate>& items,
                                   const std::vector<services::PlaceEntry>& places,
                                   GeocodingCounters& counters) {
  for (const auto& item : items) {
    if (!valid_coordinates(item.latitude, item.longitude)) continue;
    // Looked up afresh instead of being taken from the plan, since the helper's answers have been
    // added since. A throttled or unavailable cell has no entry, and its notes wait for a later
    // round.
    const Place* place = geocode_cache_lookup(w.cache, coord_key_of(item.latitude, item.longitude));
    if (!place || place_is_unnameable(*place)) continue;
    GeocodedNames names{place->locality.value_or(""), place->country.value_or(""), std::nullopt};
    // Uses the photo's own coordinates, not the rounded cell, so two photos of one cell can lie in
    // different known places.
    if (const auto* known = containing_known_place(places, item.latitude, item.longitude))
      names.location_name = known->name;
    std::filesystem::path note(item.file_path);
    auto done = co_await utils::spawn_blocking_and_wait([&] { return write_geocoded_names(note, names); });
    if (!done) {
      // One failing note does not stop the others, and no counter records it.
      TV_WARN(kLog, "Geocoding: failed to update frontmatter for {}: {}", item.file_path,
              done.error().to_string());
      continue;
    }
    switch (*done) {
      case NoteUpdate::written:
        ++counters.written;
        // Only a rewritten note is indexed again. The index handle is not null here: items exist
        // only if query_pending got through it.
        co_await services::reindex_asset_and_notify(*w.registry_index, w.emit, note);
        break;
      case NoteUpdate::unchanged:
        ++counters.unchanged;
        break;
      case NoteUpdate::in_use:
        TV_DEBUG(kLog, "Geocoding: {} is being transcribed — leaving it for a later round", item.file_path);
        break;
      case NoteUpdate::missing:
        break;
    }
  }
}

}  // namespace

void apply_geocode_answers(const std::vector<CoordKey>& keys,
                           const std::vector<utils::GeocodeResult>& answers, GeocodeCache& cache,
                           GeocodingCounters& counters) {
  // Pairs keys and answers by position, stopping at the shorter list.
  for (std::size_t i = 0; i < keys.size() && i < answers.size(); ++i) {
    const auto& answer = answers[i];
    if (answer.error) {
      const ErrorKind kind = utils::geocode_answer_error_kind(*answer.error);
      // Throttled and unavailable answers leave before the cache write below. Storing them would
      // mark the cell as known and it would not be asked about again.
      if (kind == ErrorKind::rate_limited) {
        ++counters.throttled;
        continue;
      }
      // A not-found error falls through to the write: having no name is a final answer, kept but
      // not counted as resolved.
      if (kind != ErrorKind::not_found) {
        ++counters.unavailable;
        TV_WARN(kLog, "Geocoding: ({}, {}) unavailable: {}", static_cast<double>(keys[i].latitude) / 1000,
                static_cast<double>(keys[i].longitude) / 1000, *answer.error);
        continue;
      }
    } else if (named(answer.locality) || named(answer.country)) {
      ++counters.resolved;
    }
    // Replaces an entry already there. A success with blank names is stored as well and from then
    // on counts as unnameable.
    cache.entries[coord_key_text(keys[i])] = Place{answer.locality, answer.country};
  }
}

std::uint64_t backoff_after_round(std::uint64_t backoff_secs, const GeocodingCounters& counters) {
  // Repeated failures give 60, 120, 240, 480, 960 and then 1800, because 1920 is over the maximum.
  // One resolved answer is enough to reset it to 0, even beside unavailable ones.
  if (counters.resolved == 0 && counters.unavailable > 0)
    return backoff_secs == 0 ? kFirstBackoffSecs : std::min(backoff_secs * 2, kMaxBackoffSecs);
  return 0;
}

asio::awaitable<GeocodingRound> run_geocoding_round(GeocodingWorker& w) {
  GeocodingRound round;
  // Taken from the cache anew in each round, so a cell found nameless in one round is excluded
  // from the next.
  const auto excluded = unnameable_key_texts(w.cache);
  auto pending = co_await query_pending(w, excluded);
  if (pending.items.empty()) co_return round;
  // Asked only when there is work, and before the helper is started. A null flag counts as no
  // transcription.
  if (w.transcription_active && w.transcription_active->load()) {
    TV_DEBUG(kLog, "Geocoding: pausing — transcription is active");
    co_return round;
  }
  std::vector<services::PlaceEntry> places;
  // Places are an extra: without them the notes still get locality and country.
  if (auto loaded = services::load_semantic_places(w.notes_dir))
    places = std::move(*loaded);
  else
    TV_WARN(kLog, "Geocoding: failed to load knowledge graph: {}", loaded.error().to_string());

  std::vector<std::pair<double, double>> coordinates;
  for (const auto& item : pending.items) coordinates.emplace_back(item.latitude, item.longitude);
  GeocodePlan plan = plan_geocode_lookups(coordinates, w.cache);
  round.planned = true;
  GeocodingCounters& c = round.counters;
  c.pending = pending.items.size();
  c.cache_hits = plan.cache_hits;
  c.skipped = plan.skipped;
  c.asked = plan.ask.size();

  if (!plan.ask.empty()) {
    auto answers =
        co_await utils::spawn_blocking_and_wait([&] { return ask_geocode_helper(w.helper, plan.ask); });
    if (!answers) {
      // A failed run says nothing about single cells, so the whole ask list counts as unavailable,
      // which is what makes the back-off grow.
      c.unavailable += plan.ask.size();
      TV_ERROR(kLog, "Geocoding: helper failed for {} coordinates: {}", plan.ask.size(),
               answers.error().to_string());
    } else {
      apply_geocode_answers(plan.ask, *answers, w.cache, c);
      // If saving fails, the answers still serve from memory, and the next round with answers
      // writes the whole cache again.
      if (auto saved = save_geocode_cache(w.cache, w.cache_file); !saved)
        TV_WARN(kLog, "Geocoding: could not persist the cache: {}", saved.error().to_string());
    }
  }

  // Runs even after a helper failure, so that items with cached cells get their names.
  co_await update_notes(w, pending.items, places, c);

  if (c.written || c.unchanged || c.cache_hits || c.asked)
    TV_INFO(kLog,
            "Geocoding: {} pending — {} written, {} unchanged, {} cache hits, {} skipped, {} asked, {} "
            "resolved, {} "
            "throttled, {} unavailable ({} cached)",
            c.pending, c.written, c.unchanged, c.cache_hits, c.skipped, c.asked, c.resolved, c.throttled,
            c.unavailable, w.cache.entries.size());

  w.backoff_secs = backoff_after_round(w.backoff_secs, c);
  // Reads the back-off just set above, so the order matters: a round that backs off does not pause
  // as well.
  round.throttle_pause = w.backoff_secs == 0 && c.throttled > 0;
  co_return round;
}

// Takes the worker by value, so the state lives in the coroutine's frame and the rounds can safely
// borrow it by reference.
asio::awaitable<void> run_geocoding_processor(GeocodingWorker worker) {
  TV_INFO(kLog, "Starting geocoding processor...");
  worker.cache = load_geocode_cache(worker.cache_file);
  TV_INFO(kLog, "Geocoding: cache holds {} coordinates", worker.cache.entries.size());
  worker.backoff_secs = 0;
  // Ticks fall on a fixed schedule from now; one missed while busy is delivered at once.
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // The first deadline is now, so the first round starts at once and not after a minute.
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
    // Counted from the previous deadline and not from the clock, so a long round does not shift
    // the schedule.
    next += kTick;
    if (worker.backoff_secs != 0) {
      TV_WARN(kLog, "Geocoding: backing off {}s (geocoder unavailable)", worker.backoff_secs);
      // The back-off comes after the tick and before the round, in addition to the wait for the
      // schedule.
      co_await sleep_secs(worker.backoff_secs);
    }
    auto round = co_await run_geocoding_round(worker);
    if (round.throttle_pause) {
      TV_DEBUG(kLog, "Geocoding: pausing {}s — Apple's burst limit", kThrottlePauseSecs);
      co_await sleep_secs(kThrottlePauseSecs);
    }
  }
}

}  // namespace tavrin::workers
