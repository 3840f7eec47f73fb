/*
 * Hands sync requests to the running worker through one process-wide slot and brings each result
 * back in a shared reply. submit_sync_now looks up the queue and pushes the reply, and the push
 * calls the waker; the reply is later settled by an answer or a drop. Callbacks are taken out
 * under the mutex and run after it is released, so they may call back into the same object.
 */
#include "workers/vault_sync/sync_now.h"

#include <atomic>

#include <utility>

#include "utils/process_slot.h"

namespace tavrin::workers::vault_sync {

namespace {

utils::ProcessSlot<std::shared_ptr<SyncNowQueue>>& installed_queue() {
  static utils::ProcessSlot<std::shared_ptr<SyncNowQueue>> slot;
  return slot;
}

// Starts under way: the service's own and the sync task's, which may end in either order.
std::atomic<int>& worker_starts_running() {
  static std::atomic<int> running{0};
  return running;
}

}  // namespace

void begin_sync_worker_start() {
  worker_starts_running().fetch_add(1);
}

void end_sync_worker_start() {
  worker_starts_running().fetch_sub(1);
}

bool sync_worker_starting() {
  return worker_starts_running().load() > 0;
}

void SyncNowReply::settle(std::optional<SyncNowReport> report) {
  std::unique_ptr<Wake> wake;
  {
    std::lock_guard lock(mu_);
    // The first settle wins: a drop after an answer leaves the report as it was.
    if (settled_) return;
    settled_ = true;
    report_ = std::move(report);
    wake = std::move(wake_);
  }
  if (wake) (*wake)();
}

void SyncNowReply::answer(SyncNowReport report) {
  settle(std::move(report));
}

void SyncNowReply::drop() {
  settle(std::nullopt);
}

void SyncNowReply::on_settled(Wake wake) {
  {
    std::lock_guard lock(mu_);
    // Check and store share one lock, so a settle on another thread either came before, and wake
    // runs below, or comes later and finds wake_.
    if (!settled_) {
      wake_ = std::make_unique<Wake>(std::move(wake));
      return;
    }
  }
  wake();
}

bool SyncNowReply::cancel_wait() {
  std::lock_guard lock(mu_);
  if (!wake_) return false;
  wake_.reset();
  return true;
}

std::optional<SyncNowReport> SyncNowReply::report() {
  std::lock_guard lock(mu_);
  return report_;
}

bool SyncNowQueue::push(std::shared_ptr<SyncNowReply> reply) {
  std::function<void()> waker;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    items_.push_back(std::move(reply));
    waker = waker_;
  }
  if (waker) waker();
  return true;
}

std::shared_ptr<SyncNowReply> SyncNowQueue::try_pop() {
  std::lock_guard lock(mu_);
  if (items_.empty()) return nullptr;
  auto item = std::move(items_.front());
  items_.pop_front();
  return item;
}

void SyncNowQueue::close() {
  std::deque<std::shared_ptr<SyncNowReply>> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    // Closing and emptying under one lock lets no push slip in between.
    dropped.swap(items_);
    waker_ = nullptr;
  }
  for (auto& reply : dropped) reply->drop();
}

void SyncNowQueue::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mu_);
  waker_ = std::move(waker);
}

void install_sync_now_queue(std::shared_ptr<SyncNowQueue> queue) {
  installed_queue().set(std::move(queue));
}

std::shared_ptr<SyncNowQueue> sync_now_queue() {
  return installed_queue().get();
}

// When the result is not queued, the reply is neither answered nor dropped, so its wake never
// runs.
SyncNowSubmit submit_sync_now(std::shared_ptr<SyncNowReply> reply) {
  auto queue = sync_now_queue();
  if (!queue) return SyncNowSubmit::not_running;
  return queue->push(std::move(reply)) ? SyncNowSubmit::queued : SyncNowSubmit::stopped;
}

}  // namespace tavrin::workers::vault_sync
