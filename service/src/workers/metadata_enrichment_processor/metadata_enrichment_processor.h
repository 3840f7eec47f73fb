// The metadata enrichment worker: every 600 seconds it fills the people and location facts of
// photos and videos that lack them and drains the backlog of photos without recognised text.
// This platform has no system photo library, so no people, albums or positions are ever found:
// a note lacking people gets an empty list, one lacking a position gets the no-location marker,
// and the text-recognition drain only refreshes the index rows of notes that already carry
// `ocr_text`; the others are counted as attempted and stay pending.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "workers/asset_note_rewrite.h"
#include "workers/manager.h"

namespace tavrin::workers {

struct MetadataUpdate {
  std::filesystem::path path;
  std::optional<std::vector<std::string>> people;  // replaces `people`, even when empty
  std::optional<std::vector<std::string>> albums;  // replaces `albums` when not empty
  // (0, 0) is the no-location marker; anything else is written as the position.
  std::optional<std::pair<double, double>> location;
};

// Rewrites the note (rewrite_asset_note: atomic, only when changed, not while a live
// transcription holds it); its outcome or error.
Result<NoteUpdate> apply_photo_metadata_blocking(const MetadataUpdate& update);

struct EnrichmentWorker {
  WorkerEventFn emit;
  RegistryIndexSlotHandle registry_index;
  std::shared_ptr<std::atomic<bool>> transcription_active;
};

// What one cycle did, for its callers' tests.
struct EnrichmentCycle {
  bool ran = false;  // reached the metadata pass
  std::size_t metadata_rows = 0;
  std::uint64_t ocr_attempted = 0;
  std::uint64_t ocr_already_on_disk = 0;
};

inline constexpr std::int64_t kMetadataQueryLimit = 500;
inline constexpr std::int64_t kOcrQueryLimit = 500;
inline constexpr std::size_t kOcrBatchSize = 250;
inline constexpr std::uint64_t kOcrCycleCap = 6000;

boost::asio::awaitable<EnrichmentCycle> run_enrichment_cycle(const EnrichmentWorker& worker);

// The worker's body: a cycle at once, then every 600 seconds, until cancelled.
boost::asio::awaitable<void> run_metadata_enrichment_processor(EnrichmentWorker worker);

}  // namespace tavrin::workers
