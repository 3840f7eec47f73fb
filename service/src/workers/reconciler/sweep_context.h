// What one reconciler sweep shares between its parts: the counters its summary line reports,
// and the context that the asset walk hands unchanged to the check of every asset note.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/error.h"
#include "integrations/photos/photo_access.h"
#include "workers/manager.h"

namespace tavrin::workers::reconciler {

// Zero at the start of each sweep; every part of the sweep adds to the same record.
struct SweepCounters {
  std::uint64_t checked = 0;             // notes looked at: voice, photo and rollup notes
  std::uint64_t skipped_unchanged = 0;   // not read again: same modification time as before
  std::uint64_t stale_found = 0;         // stuck states and stale locks found
  std::uint64_t reset = 0;               // states and locks set back to pending
  std::uint64_t source_changed = 0;      // voice notes whose recording changed
  std::uint64_t photo_hash_changed = 0;  // photo notes whose photo changed
  friend bool operator==(const SweepCounters&, const SweepCounters&) = default;
};

struct SweepContext {
  SweepCounters& counters;
  WorkerEventFn emit;  // may be empty: nothing is published
  bool full_sweep = false;
  std::optional<std::filesystem::path> recordings_dir;  // Voice Memos recordings, for source checks
  std::optional<integrations::photos::PhotoLibraryAccess> photo_access;  // gathered for the photo folders
};

// The check of one voice or photo asset note (asset_note_check.h); while it is empty the walk
// still finds and counts the notes, and nothing is done per note.
using AssetNoteCheck = std::function<Result<>(const std::filesystem::path& note, SweepContext& context)>;

}  // namespace tavrin::workers::reconciler
