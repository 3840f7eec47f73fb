// The caption re-queue run at every start: photos a caption engine could not reach, and photos a
// stopped process left "processing", go back to pending so the caption worker takes them again.
// The two note sweeps run once per vault (their ids are kept in completed_migrations); the pass
// over the index runs every time.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "services/note_requeue_sweep.h"

namespace tavrin::daemon {

struct NoteTextMigration {
  std::string_view id;
  std::string_view match_text;    // only notes whose text holds this are rewritten
  services::NoteRewrite matcher;  // the new note text, or none
  std::string_view description;   // for the count line
};

// Runs one sweep over the configuration's registry folder unless its id is recorded, logs the
// count, then records the id. Errors: the configuration cannot be loaded or saved.
boost::asio::awaitable<Result<>> run_note_text_migration(const NoteTextMigration& migration);

// Blocking. Every note the index at `db_path` lists as visual_status "processing" whose lock is
// absent or stale: lock cleared, status and visual_status pending, body byte for byte, written
// only if nobody changed the note meanwhile. The number of notes so written; an error when the
// index cannot be opened or read.
Result<std::uint64_t> requeue_stale_processing_photos(const std::filesystem::path& db_path);

// The two sweeps, then the index pass; a failure is logged and ends the task. Never throws.
boost::asio::awaitable<void> run_caption_retry_migrations();

}  // namespace tavrin::daemon
