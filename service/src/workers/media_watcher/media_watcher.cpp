/*
 * Turns media files found on disk into pending notes, index rows and events. One coroutine loops
 * between a scan and a wait on a shared notifier, which a timer task and the folder-change thread
 * both signal. A scan gathers candidates on a blocking thread, then takes the new files one at a
 * time: look for a note in the index, create one if there is none, reindex it, announce it. The
 * set of handled files lives in memory, so after a restart each file is checked against the index
 * again.
 */
#include "workers/media_watcher/media_watcher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <unordered_set>

#include "base/log.h"
#include "services/config_service.h"
#include "services/markdown_service/media_detected_event.h"
#include "services/markdown_service/pending_media_note.h"
#include "services/media_folders.h"
#include "services/media_intake_lock.h"
#include "services/registry_index/queries/work_queues_photos.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/item_writes.h"
#include "services/timeline_service/reindex.h"
#include "services/vault_layout/identity_folder.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/rw_lock.h"
#include "utils/files/file_io.h"
#include "workers/media_watcher/media_candidates.h"
#include "workers/media_watcher/media_change_watch.h"

namespace tavrin::workers {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::workers::media_watcher";

using Processed = std::unordered_set<std::string>;

struct Watcher {
  MediaWatcherInputs in;
  fs::path media_dir;
  std::optional<std::string> identity_id;
  std::string identity_folder;
  // Source texts that have a note, whether found or just made. A file whose note could not be
  // created stays out, so the next scan tries it again.
  Processed processed;
  int created = 0, skipped = 0, failed = 0;
};

// Ticks `wake` at once and then every `period`, for as long as the watcher holds it.
asio::awaitable<void> tick(std::weak_ptr<utils::AsyncNotify> weak,
                           std::chrono::steady_clock::duration period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    auto wake = weak.lock();
    if (!wake) co_return;
    wake->notify_one();
    // Let go before the sleep: a strong reference held across the wait would keep the notifier
    // alive and this loop would never end. As it is, the task ends at the first tick after the
    // watcher has gone, up to one period later.
    wake.reset();
    timer.expires_after(period);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

// Whether a note for `source_text` exists; rows whose note is gone are dropped on the way.
asio::awaitable<bool> already_noted(Watcher& w, const std::string& source_text) {
  if (!w.in.registry_index) co_return false;
  auto slot = co_await w.in.registry_index->read();
  // Two things can be missing, the slot's value and the index pointer inside it. In both cases the
  // file counts as not noted, and create_pending_media_asset then tells through its created flag
  // whether a note was made.
  if (!*slot || !**slot) co_return false;
  const services::RegistryIndex& index = ***slot;
  auto check = [&]() -> Result<bool> {
    auto rows = services::registry_paths_by_source_file(index, source_text);
    bool noted = false;
    // A failed lookup is treated like no rows. The loop does not stop at the first note found, so
    // stale rows behind it go too: for rows old.md (deleted) and kept.md (present), the first is
    // dropped and the second makes the answer true.
    for (const auto& note : rows ? *rows : std::vector<std::string>{}) {
      if (utils::file_io::entry_exists(note)) {
        noted = true;
        continue;
      }
      TV_INFO(kLog, "Media watcher: dropping an index row whose note is gone: {}", note);
      (void)services::registry_delete_item(index, note);
    }
    return noted;
  };
  auto noted = co_await utils::spawn_blocking_and_wait(check);
  co_return noted&&* noted;
}

asio::awaitable<void> handle_file(Watcher& w, const NewMediaFile& file) {
  bool noted = false;
  {
    // A route may be between writing this file and indexing its note: wait for it.
    auto intake = co_await services::media_intake_lock().write();
    // The write lock covers just this check and is released at the closing brace, before the note
    // is made.
    noted = co_await already_noted(w, file.source_text);
  }
  if (noted) {
    w.processed.insert(file.source_text);
    ++w.skipped;
    co_return;
  }
  auto make = [&] {
    return services::create_pending_media_asset(w.in.registry_dir, w.identity_folder, file.path, file.kind,
                                                w.identity_id);
  };
  auto made = co_await utils::spawn_blocking_and_wait(make);
  if (!made) {
    TV_ERROR(kLog, "Failed to create pending media asset {}: {}", file.source_text, made.error().to_string());
    ++w.failed;
    co_return;
  }
  w.processed.insert(file.source_text);
  // A note was there although the index did not name it: the file counts as skipped, with no
  // reindex and no event.
  if (!made->created) {
    ++w.skipped;
    co_return;
  }
  // The order matters: the index is updated before the speech worker is woken and before the event
  // goes out, so whoever reacts to either does not run ahead of the reindex.
  if (w.in.registry_index)
    co_await services::reindex_asset_and_notify(*w.in.registry_index, w.in.emit, made->note_path);
  if ((file.kind == "audio" || file.kind == "video") && w.in.speech_work) w.in.speech_work->notify_one();
  if (w.in.emit)
    w.in.emit("media-detected", services::serialize_media_detected_event(
                                    {file.source_text, file.kind, services::path_text(made->note_path)}));
  ++w.created;
}

asio::awaitable<void> scan(Watcher& w, MediaChangeWatch& changes) {
  auto found = co_await utils::spawn_blocking_and_wait([&]() -> Result<std::vector<NewMediaFile>> {
    // Loaded anew for each scan, so a changed folder list takes effect without a restart. If
    // loading fails the list is empty and the Media folder is still scanned.
    auto config = services::load_app_config();
    const std::vector<fs::path> folders =
        config ? services::resolve_media_folders(*config, services::suggest_media_folders())
               : std::vector<fs::path>{};
    const auto candidates =
        collect_media_candidates(w.media_dir, folders, [&](const fs::path& dir) { changes.watch(dir); });
    // Reads the handled set from the blocking thread. This needs no lock because the coroutine,
    // which alone changes the set, is suspended until the call returns.
    return new_media_files(candidates, w.processed);
  });
  if (!found || found->empty()) {
    TV_DEBUG(kLog, "Media watcher: No new media files found");
    co_return;
  }
  TV_INFO(kLog, "Media watcher: Found {} new media file(s) to process", found->size());
  w.created = w.skipped = w.failed = 0;
  for (const auto& file : *found) {
    // The same file may stand twice in one scan (the Media folder listed as a media folder too).
    if (w.processed.contains(file.source_text)) {
      ++w.skipped;
      continue;
    }
    co_await handle_file(w, file);
  }
  if (w.created > 0 || w.skipped > 0)
    TV_INFO(kLog, "Media watcher: created {} new, skipped {} existing, {} failed", w.created, w.skipped,
            w.failed);
}

}  // namespace

asio::awaitable<Result<>> run_media_watcher(MediaWatcherInputs inputs) {
  TV_INFO(kLog, "Starting media watcher...");
  auto config = utils::run_blocking(services::load_app_config);
  if (!config) co_return fail(std::move(config.error()));

  Watcher w{std::move(inputs), fs::path(config->tavrin_path) / "Media", {}, {}, {}};
  if (!utils::file_io::entry_exists(w.media_dir)) {
    TV_INFO(kLog, "Media folder does not exist: {}, creating it", services::path_text(w.media_dir));
    if (auto made = utils::file_io::make_dirs(w.media_dir); !made)
      TV_WARN(kLog, "Failed to create Media folder: {}: {}", services::path_text(w.media_dir),
              made.error().to_string());
  }
  TV_INFO(kLog, "Watching Media folder: {}", services::path_text(w.media_dir));

  // A failed second load is tolerated and leaves the identity id empty; a missing identity folder,
  // checked next, ends the watcher.
  if (auto again = utils::run_blocking(services::load_app_config)) w.identity_id = again->active_identity_id;
  auto folder = utils::run_blocking(services::load_current_identity_folder);
  if (!folder) {
    TV_WARN(kLog, "Media watcher: No active identity configured, cannot create media assets");
    co_return Result<>{};
  }
  w.identity_folder = *folder;

  auto wake = std::make_shared<utils::AsyncNotify>();
  // Holds the notifier weakly, as the timer task does, so the coroutine frame is its lasting
  // owner. When the frame goes, the watch is destroyed before the notifier and joins its thread.
  MediaChangeWatch changes([weak = std::weak_ptr<utils::AsyncNotify>(wake)] {
    if (auto w = weak.lock()) w->notify_one();
  });
  asio::co_spawn(co_await asio::this_coro::executor, tick(wake, w.in.period), asio::detached);
  TV_INFO(kLog, "Media watcher: Entering main loop, will scan every 60 seconds");
  for (;;) {
    co_await scan(w, changes);
    co_await wake->notified();
  }
}

WorkerHandle start_media_watcher(asio::io_context& io, const WorkerContext& c) {
  MediaWatcherInputs in{c.registry_dir, c.emit, c.registry_index, c.speech_work};
  // The inputs come in as a parameter, which the coroutine frame keeps. A capture would live in
  // the lambda object, which is gone once this function returns.
  auto body = [](MediaWatcherInputs in) -> asio::awaitable<void> {
    if (auto ended = co_await run_media_watcher(std::move(in)); !ended)
      TV_ERROR(kLog, "Media watcher stopped: {}", ended.error().to_string());
  };
  return spawn_worker_task(io, body(std::move(in)));
}

}  // namespace tavrin::workers
