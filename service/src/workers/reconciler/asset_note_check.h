// The reconciler's check of one voice, photo or video note: a done memo whose recording changed
// goes back to transcription, a photo edited in the library back to captioning, and a lock of a
// process that is gone is cleared with the states it left half done. A changed note is written
// back (its body as it is on disk then) and announced as "asset-status-updated".
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "workers/reconciler/sweep_context.h"

namespace tavrin::workers::reconciler {

// Modification times of the notes that ended their last check clean and unlocked; the worker
// keeps it across sweeps, so an untouched note costs one metadata read.
struct NoteTimes {
  std::mutex mu;
  std::map<std::filesystem::path, std::filesystem::file_time_type> seen;
};

// Blocking. `times` is consulted unless the sweep is a full one, and updated either way.
Result<> reconcile_asset_note(const std::filesystem::path& note, SweepContext& context, NoteTimes& times);

// The check for SweepInputs, with its memory.
AssetNoteCheck asset_note_check(std::shared_ptr<NoteTimes> times);

}  // namespace tavrin::workers::reconciler
