// The questions-and-bookkeeping watcher: every 2 seconds it compares the question cards and
// bookkeeping notes with the last pass, re-indexes what changed (entity rows, period-close rows),
// tells the desktop application ("questions-changed", "period-close-progress"), and at most once
// a minute settles the draft batches of the growth maps.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "workers/manager.h"
#include "workers/questions_watcher/watched_files.h"

namespace boost::asio {
class io_context;
}

namespace tavrin::workers {

// The agent-round side of a pass: held rounds that fall due, and answers written into cards.
// An empty hook does nothing.
struct QuestionsWatcherHooks {
  // Step 1 of a pass, when the vault folder is known.
  std::function<void(const std::filesystem::path& vault_dir, const WorkerEventFn& emit)> retry_held_rounds;
  // Whether revivals or queued retries wait, so that a pass without changes still delivers.
  std::function<bool()> delivery_pending;
  // The answer delivery pass over the changed card paths (empty without changes). Runs where
  // blocking is allowed.
  std::function<void(const std::vector<std::filesystem::path>& added_or_modified)> deliver_answers;
};

// The folders a watcher of `registry_dir` works out: the vault (the registry folder's parent) and
// its bookkeeping folder; both none when the registry folder has no parent (a drive root).
struct WatchedFolders {
  std::optional<std::filesystem::path> vault;
  std::optional<std::filesystem::path> bookkeeping;
};
WatchedFolders watched_folders(const std::filesystem::path& registry_dir);

class QuestionsWatcher {
 public:
  QuestionsWatcher(std::filesystem::path registry_dir, WorkerEventFn emit, RegistryIndexSlotHandle index,
                   QuestionsWatcherHooks hooks = {});

  // One pass. Changes seen while the index is not open, or not handed to it, stay pending: the
  // previous snapshot is kept until they were. A folder that could not be listed removes nothing.
  boost::asio::awaitable<void> run_pass();

  const std::optional<std::filesystem::path>& vault_dir() const { return vault_dir_; }
  const std::optional<std::filesystem::path>& bookkeeping_dir() const { return bookkeeping_dir_; }

 private:
  FileSnapshot take_snapshot() const;
  boost::asio::awaitable<bool> index_changes(const SnapshotChanges& changes);

  std::filesystem::path registry_dir_;
  std::optional<std::filesystem::path> vault_dir_;
  std::optional<std::filesystem::path> bookkeeping_dir_;
  WorkerEventFn emit_;
  RegistryIndexSlotHandle index_;
  QuestionsWatcherHooks hooks_;
  FileSnapshot previous_;
  std::optional<std::chrono::steady_clock::time_point> last_batch_scan_;
};

// The worker: logs its start, then runs a pass on every 2-second tick, the first at once. A tick
// that falls due during a pass is taken as soon as the pass ends. Runs until its runtime goes.
boost::asio::awaitable<void> run_questions_watcher(std::filesystem::path registry_dir, WorkerEventFn emit,
                                                   RegistryIndexSlotHandle index,
                                                   QuestionsWatcherHooks hooks = {});

// The worker manager's start of "questions_watcher": the watcher over the context's registry
// folder, bus and index slot.
WorkerHandle start_questions_watcher(boost::asio::io_context& io, const WorkerContext& context);

}  // namespace tavrin::workers
