// The workers' queues of items waiting for transcription, a caption or triage, the failed items
// to retry, and each waiting item's place in line. The queues keep no state: an item stays in
// its queue until its note and row change.
//
// Priorities: an app-recorded voice memo comes before anything else, files in a media folder
// come before the rest, and inside one group the newest capture comes first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

struct QueuedItem {
  std::string file_path;
  std::string item_type;
  std::optional<std::int64_t> captured_at;  // epoch seconds
};

struct FailedItem {
  std::string file_path;
  std::string item_type;
};

// Positions count from 1 in queue order.
struct QueuePositions {
  std::map<std::string, std::int64_t> audio;
  std::map<std::string, std::int64_t> visual;
};

// Voice memos and videos waiting for transcription, in audio order; with `service_made_only`
// only what the Voice Memos switch does not govern: every video and the memos this service made
// (recorded in the app, imported, dropped into its Media folder), not those of the Voice Memos
// source.
Result<std::vector<QueuedItem>> registry_pending_audio_items(const RegistryIndex& index,
                                                             bool service_made_only);

// Voice memos and videos whose row says a transcription waits or runs, in no particular order
// (a row may lag behind its note by a write made in the second it was indexed).
Result<std::vector<QueuedItem>> registry_unfinished_audio_items(const RegistryIndex& index);

// Photos and videos waiting for a caption whose retry time (if any) has passed, in visual order.
Result<std::vector<QueuedItem>> registry_pending_visual_items(const RegistryIndex& index);

// Paths of items with a finished caption or transcription and no triage yet, newest first.
Result<std::vector<std::string>> registry_pending_triage_items(const RegistryIndex& index);

// Failed transcriptions (voice memos, videos) and failed captions (photos, videos), newest first.
Result<std::vector<FailedItem>> registry_failed_audio_items(const RegistryIndex& index);
Result<std::vector<FailedItem>> registry_failed_visual_items(const RegistryIndex& index);

// Where each waiting item stands in the audio queue (without the app-recorded filter) and in
// the visual queue; both read under one lock, so they describe the same moment.
Result<QueuePositions> registry_queue_positions(const RegistryIndex& index);

}  // namespace tavrin::services
