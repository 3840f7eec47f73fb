/*
 * Polls the card and bookkeeping folders and carries the differences to the registry index, the
 * event callback and the answer hook. A pass has a fixed order: held rounds, draft batch scan,
 * snapshot, comparison with previous_, indexing, answer delivery. The batch scan precedes the
 * snapshot, so a card it closes is seen as changed in the same pass. previous_ moves forward only
 * when index_changes returns true, which makes it the record of what the index has taken.
 */
#include "workers/questions_watcher/questions_watcher.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/period_close.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/path_inside.h"
#include "workers/questions_watcher/agent_round_hooks.h"
#include "workers/questions_watcher/draft_batches.h"

namespace tavrin::workers {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

constexpr std::string_view kLog = "tavrin::workers::questions_watcher";
constexpr auto kPollEvery = std::chrono::seconds(2);
constexpr auto kBatchScanEvery = std::chrono::seconds(60);

// Keeps the order of `paths` and leaves out those inside `books`; with no bookkeeping folder
// nothing is left out.
nlohmann::json path_texts(const std::vector<fs::path>& paths, const std::optional<fs::path>& books) {
  auto out = nlohmann::json::array();
  for (const auto& p : paths)
    if (!books || !utils::path_inside(p, *books)) out.push_back(services::path_text(p));
  return out;
}

}  // namespace

WatchedFolders watched_folders(const fs::path& registry_dir) {
  // "Registry/" names the same folder as "Registry"; a drive root has no parent, so no vault.
  const fs::path dir = registry_dir.has_filename() ? registry_dir : registry_dir.parent_path();
  // Two separate cases end here: a bare relative name such as "Registry" has an empty parent, and
  // "/" is its own parent.
  if (!dir.has_parent_path() || dir.parent_path() == dir) return {};
  return {dir.parent_path(), dir.parent_path() / "Notes" / "bookkeeping"};
}

QuestionsWatcher::QuestionsWatcher(fs::path registry_dir, WorkerEventFn emit, RegistryIndexSlotHandle index,
                                   QuestionsWatcherHooks hooks)
    : registry_dir_(std::move(registry_dir)),
      emit_(std::move(emit)),
      index_(std::move(index)),
      hooks_(std::move(hooks)) {
  // Reads the member, because the parameter of the same folder has already been moved from.
  WatchedFolders folders = watched_folders(registry_dir_);
  vault_dir_ = std::move(folders.vault);
  bookkeeping_dir_ = std::move(folders.bookkeeping);
}

FileSnapshot QuestionsWatcher::take_snapshot() const {
  auto in_books = [&](const fs::path& p) {
    return bookkeeping_dir_ && utils::path_inside(p, *bookkeeping_dir_);
  };
  // The two parts can fail independently, so each failed part restores only its own entries of
  // previous_, told apart by in_books.
  SnapshotPart cards = snapshot_question_cards(registry_dir_);
  FileSnapshot snapshot = std::move(cards.files);
  // A folder that cannot be listed (an unmounted drive) keeps what was known of it, so that
  // its files are not taken for deleted and dropped from the index.
  if (!cards.listed)
    for (const auto& entry : previous_)
      if (!in_books(fs::path(entry.first))) snapshot.insert(entry);
  if (bookkeeping_dir_) {
    SnapshotPart books = snapshot_bookkeeping(*bookkeeping_dir_);
    snapshot.merge(books.files);
    if (!books.listed)
      for (const auto& entry : previous_)
        if (in_books(fs::path(entry.first))) snapshot.insert(entry);
  }
  return snapshot;
}

// Returns false when there is no open index, which makes run_pass keep its old snapshot. Events go
// out only after apply_watched_changes has returned.
asio::awaitable<bool> QuestionsWatcher::index_changes(const SnapshotChanges& changes) {
  services::WatchedChangeFlags flags;
  {
    if (!index_) {
      TV_DEBUG(kLog, "Watcher: registry index not initialized yet");
      co_return false;
    }
    auto slot = co_await index_->read();
    if (!*slot || !**slot) {
      TV_DEBUG(kLog, "Watcher: registry index not initialized yet");
      co_return false;
    }
    // *slot is the optional, **slot the shared pointer in it, ***slot the index; the first two
    // were checked above. `slot` lives until the block ends, past the blocking call but not into
    // the events.
    const services::RegistryIndex& index = ***slot;
    flags = utils::run_blocking([&] {
      return services::apply_watched_changes(changes.added_or_modified, changes.removed, bookkeeping_dir_,
                                             index);
    });
  }
  // Bookkeeping paths are left out of this payload; changes to period-close rows are announced by
  // the second event, which carries no paths.
  if (emit_ && flags.entities)
    emit_("questions-changed",
          nlohmann::json{{"added_or_modified", path_texts(changes.added_or_modified, bookkeeping_dir_)},
                         {"removed", path_texts(changes.removed, bookkeeping_dir_)}});
  if (emit_ && flags.period_close) emit_("period-close-progress", nlohmann::json::object());
  // True even when neither flag is set: the index has seen the changes, so they need not be
  // offered again.
  co_return true;
}

asio::awaitable<void> QuestionsWatcher::run_pass() {
  if (vault_dir_) {
    if (hooks_.retry_held_rounds) hooks_.retry_held_rounds(*vault_dir_, emit_);
    const auto now = std::chrono::steady_clock::now();
    if (!last_batch_scan_ || now - *last_batch_scan_ >= kBatchScanEvery) {
      // Set before the wait, so the minute counts from the start of the scan. While unset, as in a
      // new watcher, the scan runs at once.
      last_batch_scan_ = now;
      const std::size_t closed = co_await settle_draft_batches(*vault_dir_, registry_dir_);
      if (closed > 0)
        TV_INFO(kLog, "Closed {} draft batch card(s) whose drafts were all decided on their own cards",
                closed);
    }
  }

  FileSnapshot snapshot = take_snapshot();
  const SnapshotChanges changes = compare_snapshots(previous_, snapshot);
  bool handed_over = true;
  if (!changes.empty()) {
    TV_DEBUG(kLog, "Questions watcher: {} added/modified, {} removed", changes.added_or_modified.size(),
             changes.removed.size());
    handed_over = co_await index_changes(changes);
  }
  const bool pending = hooks_.delivery_pending && hooks_.delivery_pending();
  // Does not depend on handed_over: while the index is closed, the hook gets the same changed
  // paths at each pass.
  if (hooks_.deliver_answers && (!changes.empty() || pending))
    utils::run_blocking([&] { hooks_.deliver_answers(changes.added_or_modified); });
  // Changes the index did not take are offered again at the next pass.
  if (handed_over) previous_ = std::move(snapshot);
}

// The parameters are taken by value so that the coroutine frame owns them across its suspensions.
asio::awaitable<void> run_questions_watcher(fs::path registry_dir, WorkerEventFn emit,
                                            RegistryIndexSlotHandle index, QuestionsWatcherHooks hooks) {
  TV_INFO(kLog, "Starting questions+bookkeeping watcher (poll every {}s) — registry: {}", kPollEvery.count(),
          registry_dir.string());
  QuestionsWatcher watcher(std::move(registry_dir), std::move(emit), std::move(index), std::move(hooks));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Each tick is due a fixed period after the one before, so a long pass is followed by the
  // ticks it overran rather than dropping them.
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    // An expiry already past completes at once. If the pass due at 0 s takes 5 s, the ticks of 2 s
    // and 4 s follow without a wait, and the one of 6 s is on time again if those passes are
    // short.
    timer.expires_at(due);
    // With use_awaitable a cancelled wait throws, which leaves the endless loop.
    co_await timer.async_wait(asio::use_awaitable);
    co_await watcher.run_pass();
    due += kPollEvery;
  }
}

// The hooks are built with the context's vault_dir, while the path passed to retry_held_rounds is
// the one the watcher derives from registry_dir.
WorkerHandle start_questions_watcher(asio::io_context& io, const WorkerContext& context) {
  return spawn_worker_task(
      io, run_questions_watcher(
              context.registry_dir, context.emit, context.registry_index,
              service_agent_round_hooks(context.registry_dir, context.vault_dir, context.emit)));
}

}  // namespace tavrin::workers
