/*
 * Puts photo notes whose captioning was cut short or could not reach its engine back to pending.
 * Two text sweeps come first, each skipped when its id is already in the configuration; then the
 * registry index is asked for rows still marked processing, and each listed note is judged again
 * by its own text. File and database work runs on the blocking pool while the coroutines wait. The
 * first failure ends the run, and what did not complete is tried again at the next start.
 */
#include "daemon/startup/caption_retry.h"

#include "base/log.h"
#include "models/asset_frontmatter.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/registry_index/store/registry_open.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"
#include "utils/sqlite/connection.h"
#include "workers/whisper_processor/asset_lock.h"

namespace tavrin::daemon {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLog = "tavrin::daemon::caption_retry";

// Puts one note the index says is processing back to pending; false when it was left alone.
bool requeue_stale_note(const fs::path& note) {
  // Never beside a worker of this run that is writing the note: its text, lock and all, is what
  // the stale test below reads.
  utils::NoteWriteLock held(note);
  // The index may list a note that has since been deleted or no longer parses; such a note is
  // skipped, not reported as an error.
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) return false;
  auto fm = utils::parse_asset_note(*text);
  auto split = utils::split_markdown_frontmatter(*text);
  if (!fm || !split) return false;
  // A note without a lock passes, since nobody claims it; one with a lock passes only when that
  // lock is stale.
  if (fm->lock && !workers::asset_lock_is_stale(*fm)) return false;
  fm->lock.reset();
  fm->status = models::AssetStatus::Pending;
  fm->visual_status = models::VisualStatus::Pending;
  auto yaml = models::asset_frontmatter_to_yaml(*fm);
  if (!yaml) return false;
  // The frontmatter is written anew from the parsed fields while the body is reattached as it was
  // split off. Passing the text read above lets the write be refused if the file has changed
  // since.
  return services::replace_note_if_unchanged(note, *text, "---\n" + *yaml + "---\n" + split->body);
}

}  // namespace

// The id is recorded only after the sweep succeeded. If the sweep or the save fails, the id stays
// unrecorded and the next start sweeps again.
boost::asio::awaitable<Result<>> run_note_text_migration(const NoteTextMigration& migration) {
  auto config = services::load_app_config();
  if (!config) co_return fail(std::move(config.error()));
  if (models::app_config_has_migration(*config, migration.id)) co_return Result<>{};
  const fs::path registry = models::app_config_registry_dir(*config);
  // Capturing by reference is enough here: the coroutine stays suspended, with its locals alive,
  // until the blocking work is done.
  auto count = co_await utils::spawn_blocking_and_wait([&]() -> Result<std::uint64_t> {
    return services::requeue_matching_notes(registry, migration.match_text, migration.matcher);
  });
  if (!count) co_return fail(std::move(count.error()));
  TV_INFO(kLog, "caption_unreachable_retry: {} photos {} are pending again", *count, migration.description);
  // Loaded again inside the update, so what other start-up steps saved meanwhile stays.
  auto saved = services::update_app_config(
      [&](models::AppConfig& c) { models::app_config_mark_migration_done(c, migration.id); });
  if (!saved) co_return fail(std::move(saved.error()));
  co_return Result<>{};
}

Result<std::uint64_t> requeue_stale_processing_photos(const fs::path& db_path) {
  utils::sqlite::OpenOptions options;
  // The index is only read here; the changes go to the notes themselves.
  options.read_only = true;
  auto db = utils::sqlite::Connection::open(db_path, options);
  if (!db) return fail(std::move(db.error()));
  auto st = db->prepare("SELECT file_path FROM registry_items WHERE visual_status = 'processing'");
  if (!st) return fail(std::move(st.error()));
  // All paths are collected before the first note is touched, so an error while reading the index
  // returns with no note rewritten.
  std::vector<fs::path> notes;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    auto path = st->text(0);
    if (!path) return fail(std::move(path.error()));
    notes.emplace_back(std::move(*path));
  }
  std::uint64_t count = 0;
  // Counts rewritten notes, not rows: five rows of which three are skipped give 2.
  for (const auto& note : notes)
    if (requeue_stale_note(note)) ++count;
  return count;
}

boost::asio::awaitable<void> run_caption_retry_migrations() {
  // These ids are what the configuration remembers. Changing one makes its sweep run again in
  // vaults that have already completed it.
  const NoteTextMigration migrations[] = {
      {"2026-11-05_caption_unreachable_retry", "Failed to generate caption: Failed to",
       services::retry_unreachable_caption_note,
       "marked failed only because the caption runner was unreachable"},
      {"2026-11-05_caption_processing_requeue", "visual_status: processing",
       services::requeue_processing_caption, "left processing with no one holding them"},
  };
  for (const auto& migration : migrations) {
    if (auto done = co_await run_note_text_migration(migration); !done) {
      TV_WARN(kLog, "caption_unreachable_retry failed: {}", done.error().to_string());
      // Stops the later steps as well: a failed sweep also puts off the index pass until the next
      // start.
      co_return;
    }
  }
  const fs::path db_path = services::registry_index_db_path();
  auto requeued =
      co_await utils::spawn_blocking_and_wait([&] { return requeue_stale_processing_photos(db_path); });
  if (!requeued) {
    TV_WARN(kLog, "caption_unreachable_retry failed: {}", requeued.error().to_string());
    co_return;
  }
  if (*requeued > 0)
    TV_INFO(kLog, "caption_unreachable_retry: {} photos a stopped process was describing are pending again",
            *requeued);
}

}  // namespace tavrin::daemon
