// The sync-now request channel between the HTTP route and the running sync worker: one
// process-wide slot holding the running worker's request queue, and a one-shot reply per
// request. Nothing here blocks; the route waits for the reply in a task of its own.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "workers/vault_sync/sync_status_slot.h"

namespace tavrin::workers::vault_sync {

// One request's reply: answered once by the worker, or dropped unanswered. Shared by the
// requester and the worker; any thread.
class SyncNowReply {
 public:
  using Wake = std::move_only_function<void()>;
  // The first of answer and drop settles the reply; later calls do nothing.
  void answer(SyncNowReport report);
  void drop();
  // Calls `wake` once the reply is settled: at once when it already is, else from the
  // thread that settles it.
  void on_settled(Wake wake);
  // Takes back a wake-up given to on_settled; false when it has run or is running.
  bool cancel_wait();
  // The answer once settled; none while unsettled or when dropped.
  std::optional<SyncNowReport> report();

 private:
  void settle(std::optional<SyncNowReport> report);
  std::mutex mu_;
  bool settled_ = false;
  std::optional<SyncNowReport> report_;
  std::unique_ptr<Wake> wake_;
};

// Unbounded queue of pending requests; the worker closes it when it ends.
class SyncNowQueue {
 public:
  // False when the worker has ended.
  bool push(std::shared_ptr<SyncNowReply> reply);
  std::shared_ptr<SyncNowReply> try_pop();
  // Closing drops every request still waiting (its requester sees a dropped reply).
  void close();
  // Called after each push so that the worker wakes up.
  void set_waker(std::function<void()> waker);

 private:
  std::mutex mu_;
  std::deque<std::shared_ptr<SyncNowReply>> items_;
  std::function<void()> waker_;
  bool closed_ = false;
};

// The running worker's queue. A later worker start takes the slot over, so that requests reach
// the worker that runs rather than one that has ended.
void install_sync_now_queue(std::shared_ptr<SyncNowQueue> queue);
std::shared_ptr<SyncNowQueue> sync_now_queue();

// Starts of the sync worker under way: the service's start of its workers, from before its
// port is announced until they are started (or held back), and the sync task's own start, until
// its worker runs or fails to. While one runs, a request that finds no worker yet waits for one
// rather than hearing that none runs. Each begin is ended once.
void begin_sync_worker_start();
void end_sync_worker_start();
bool sync_worker_starting();

enum class SyncNowSubmit { queued, not_running, stopped };
// Queues `reply` with the running worker.
SyncNowSubmit submit_sync_now(std::shared_ptr<SyncNowReply> reply);

}  // namespace tavrin::workers::vault_sync
