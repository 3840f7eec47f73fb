/*
 * Works through index rows that still lack photo metadata or OCR text, one cycle every ten
 * minutes. A cycle queries both queues, stands back while a transcription is running, then runs
 * the metadata pass followed by the OCR pass. The metadata pass rewrites notes through
 * apply_photo_metadata_blocking and reindexes them, so that the index follows the note on disk.
 * Queries and note access run on blocking threads while the coroutine waits.
 */
#include "workers/metadata_enrichment_processor/metadata_enrichment_processor.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <set>
#include <system_error>

#include "base/log.h"
#include "services/registry_index/queries/work_queues_photos.h"
#include "services/timeline_service/reindex.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/frontmatter.h"

namespace tavrin::workers {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::workers::metadata_enrichment_processor";
constexpr auto kCyclePeriod = std::chrono::seconds(600);
constexpr std::uint64_t kDownloadSlots = 60;

// A path whose status cannot be read counts as absent; the error code overload keeps this from
// throwing.
bool note_exists(const std::string& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

// The result has two layers: nullopt means there is no index to ask, while an inner error means
// the query itself failed. The read guard on the slot stays in this frame until the blocking query
// is done.
template <class T, class Query>
asio::awaitable<std::optional<Result<T>>> query_index(const EnrichmentWorker& w, Query query) {
  if (!w.registry_index) co_return std::nullopt;
  auto slot = co_await w.registry_index->read();
  if (!*slot || !**slot) co_return std::nullopt;
  const services::RegistryIndex& index = ***slot;
  auto rows = co_await utils::spawn_blocking_and_wait([&] { return query(index); });
  co_return std::optional<Result<T>>(std::move(rows));
}

// Takes the update by value so that it outlives the suspensions. The index handle is dereferenced
// unchecked: callers get here with rows from query_index, which returns none without a handle.
asio::awaitable<void> apply_and_reindex(const EnrichmentWorker& w, MetadataUpdate update) {
  auto done = co_await utils::spawn_blocking_and_wait([&] { return apply_photo_metadata_blocking(update); });
  // Outside the library branch a failure is dropped; the row stays pending for the next cycle.
  if (done && (*done == NoteUpdate::written || *done == NoteUpdate::unchanged))
    co_await services::reindex_asset_and_notify(*w.registry_index, w.emit, update.path);
}

asio::awaitable<void> metadata_pass(const EnrichmentWorker& w,
                                    const std::vector<services::EnrichmentCandidate>& rows) {
  const bool any_people = std::any_of(rows.begin(), rows.end(), [](const auto& r) { return !r.people; });
  const bool any_gps = std::any_of(rows.begin(), rows.end(), [](const auto& r) { return !r.latitude; });
  TV_INFO(kLog, "Enrichment: {} items need metadata (people: {}, gps: {})", rows.size(), any_people, any_gps);
  // No photo library here: the library maps are empty, so nothing is ever enriched from one.
  for (const auto& row : rows) {
    if (!row.photo_uuid) continue;
    if (!row.people) {
      if (!note_exists(row.file_path)) continue;
      // An empty people list is a value, unlike nullopt, and gets written. A row lacking both
      // people and latitude gets one update with an empty list and the pair 0.0, 0.0, so the note
      // is rewritten once rather than twice.
      MetadataUpdate update{row.file_path, std::vector<std::string>{}, std::nullopt, std::nullopt};
      if (!row.latitude) update.location = std::pair{0.0, 0.0};
      co_await apply_and_reindex(w, std::move(update));
    } else if (!row.latitude) {
      if (!note_exists(row.file_path)) continue;
      TV_DEBUG(kLog, "Enrichment: GPS not available for {} (photo not in library), writing sentinel",
               row.file_path);
      // A named update: g++ 12 destroys a braced temporary in a co_await argument twice.
      MetadataUpdate update{row.file_path, std::nullopt, std::nullopt, std::pair{0.0, 0.0}};
      co_await apply_and_reindex(w, std::move(update));
    }
  }
  TV_INFO(kLog, "Enrichment: enriched {}/{} photos (people: {}, albums: {}, gps: {})", 0, rows.size(), 0, 0,
          0);
}

asio::awaitable<void> ocr_drain(const EnrichmentWorker& w, EnrichmentCycle& cycle) {
  // Paths tried in this cycle. Their rows are still pending, so the next query can return them
  // again; without this set the loop would take the same batch over and over.
  std::set<std::string> attempted;
  for (;;) {
    if (w.transcription_active && w.transcription_active->load()) {
      TV_DEBUG(kLog, "Enrichment: yielding OCR — transcription is active");
      break;
    }
    auto rows = co_await query_index<std::vector<services::OcrCandidate>>(
        w, [](const services::RegistryIndex& index) {
          return services::registry_pending_ocr_items(index, kOcrQueryLimit);
        });
    if (!rows) break;
    if (!*rows) {
      TV_ERROR(kLog, "Enrichment: failed to query pending OCR items: {}", rows->error().to_string());
      break;
    }
    std::vector<services::OcrCandidate> batch;
    for (auto& row : **rows) {
      if (batch.size() == kOcrBatchSize) break;
      if (!attempted.contains(row.file_path)) batch.push_back(std::move(row));
    }
    // Empty when nothing is pending or when each row returned was already tried in this cycle.
    if (batch.empty()) break;
    if (cycle.ocr_attempted == 0)
      TV_INFO(kLog, "Enrichment: OCR backlog — draining (batch {}, cap {}/cycle)", kOcrBatchSize,
              kOcrCycleCap);
    for (const auto& row : batch) {
      auto fm = co_await utils::spawn_blocking_and_wait([&]() -> Result<models::AssetFrontmatter> {
        auto text = utils::file_io::read_utf8_text(row.file_path);
        if (!text) return fail(text.error());
        return utils::parse_asset_note(*text);
      });
      // The text is in the note and just the index lags behind, so a reindex is enough and the row
      // does not count towards the cap. A note that cannot be read or parsed goes to the other
      // branch.
      if (fm && fm->ocr_text) {
        ++cycle.ocr_already_on_disk;
        co_await services::reindex_asset_and_notify(*w.registry_index, w.emit, row.file_path);
      } else {
        attempted.insert(row.file_path);
        ++cycle.ocr_attempted;
      }
    }
    // Checked after a whole batch, so the count can pass the cap. With a batch size of 4 and a cap
    // of 10, full batches give 4, 8 and 12, and the loop stops at 12.
    if (cycle.ocr_attempted > kOcrCycleCap - 1) {
      TV_INFO(kLog, "Enrichment: OCR per-cycle cap ({}) reached; continuing next cycle", kOcrCycleCap);
      break;
    }
    // Goes back through the executor's queue between batches, so other tasks can run during a long
    // drain.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
  if (cycle.ocr_attempted || cycle.ocr_already_on_disk)
    TV_INFO(kLog,
            "Enrichment: OCR cycle done — {} extracted ({} of them downloaded from iCloud first), {} "
            "attempted, {} "
            "timed out, {} still waiting on iCloud, {} already on disk ({} download slots left this cycle)",
            0, 0, cycle.ocr_attempted, 0, 0, cycle.ocr_already_on_disk, kDownloadSlots);
}

}  // namespace

// A field left as nullopt keeps what the note has. An empty people list replaces the old one,
// whereas an empty album list is ignored.
Result<NoteUpdate> apply_photo_metadata_blocking(const MetadataUpdate& update) {
  return rewrite_asset_note(update.path, [&](models::AssetFrontmatter& fm) {
    if (update.people) fm.people = *update.people;
    if (update.albums && !update.albums->empty()) fm.albums = *update.albums;
    if (update.location) {
      auto [lat, lon] = *update.location;
      // The pair 0.0, 0.0 stands for no location and is stored as a flag without coordinates. Both
      // must be zero: 0.0, 12.5 is kept as a real position. Each branch clears what the other
      // sets, so a note never has coordinates and the flag together.
      if (lat == 0.0 && lon == 0.0) {
        fm.latitude.reset();
        fm.longitude.reset();
        fm.no_location = true;
      } else {
        fm.latitude = lat;
        fm.longitude = lon;
        fm.no_location.reset();
      }
    }
  });
}

asio::awaitable<EnrichmentCycle> run_enrichment_cycle(const EnrichmentWorker& w) {
  EnrichmentCycle cycle;
  auto rows = co_await query_index<std::vector<services::EnrichmentCandidate>>(
      w, [](const services::RegistryIndex& index) {
        return services::registry_pending_enrichment_items(index, kMetadataQueryLimit);
      });
  if (!rows) co_return cycle;
  if (!*rows) {
    TV_ERROR(kLog, "Enrichment: failed to query pending items: {}", rows->error().to_string());
    co_return cycle;
  }
  // Asks for a single row, enough to know whether there is OCR work. A failed probe counts as no
  // backlog.
  auto probe = co_await query_index<std::vector<services::OcrCandidate>>(
      w, [](const services::RegistryIndex& index) { return services::registry_pending_ocr_items(index, 1); });
  const bool ocr_backlog = probe && *probe && !(*probe)->empty();
  if ((*rows)->empty() && !ocr_backlog) co_return cycle;
  if (w.transcription_active && w.transcription_active->load()) {
    TV_DEBUG(kLog, "Enrichment: pausing — transcription is active");
    co_return cycle;
  }
  // Set once the passes are about to start, so a cycle that found no index, no work or an active
  // transcription reports false.
  cycle.ran = true;
  cycle.metadata_rows = (*rows)->size();
  co_await metadata_pass(w, **rows);
  co_await ocr_drain(w, cycle);
  co_return cycle;
}

asio::awaitable<void> run_metadata_enrichment_processor(EnrichmentWorker worker) {
  TV_INFO(kLog, "Starting metadata enrichment processor...");
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_at(next);
    co_await timer.async_wait(asio::use_awaitable);
    // Steps from the planned time, not from the end of the cycle, so the schedule does not drift.
    // If the cycle begun at 0 s takes 700 s, the one due at 600 s starts at once and the following
    // one is still due at 1200 s.
    next += kCyclePeriod;
    co_await run_enrichment_cycle(worker);
  }
}

}  // namespace tavrin::workers
