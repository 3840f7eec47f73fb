/*
 * Lets a caller ask the sync worker for a run and blocks until its report arrives or the time is
 * up. The handler fetches the queue from a process-wide slot, pushes a promise and waits on its
 * future. The queue and the slot each have a mutex of their own, and close() turns later pushes
 * away.
 */
#include "workers/vault_sync/sync_now.h"

#include <fmt/format.h>

#include "codec/json_write.h"

namespace tavrin::workers::vault_sync {

namespace {

struct QueueSlot {
  std::mutex mu;
  std::shared_ptr<SyncNowQueue> queue;
};

QueueSlot& slot() {
  static QueueSlot s;
  return s;
}

struct OutcomeOnly {
  std::string outcome;
};
template <class V>
void describe(V& v, OutcomeOnly& r) {
  v.record("OutcomeOnly");
  v(codec::field("outcome", r.outcome));
}

JsonReply unavailable(std::string outcome) {
  return JsonReply{503, codec::to_json_text(OutcomeOnly{std::move(outcome)})};
}

}  // namespace

bool SyncNowQueue::push(std::shared_ptr<SyncNowReply> reply) {
  std::function<void()> waker;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    items_.push_back(std::move(reply));
    waker = waker_;
  }
  // Runs on a copy after the lock is released, so a waker that calls back into the queue does not
  // deadlock.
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
  // Declared before the lock, so it is destroyed after the unlock and the broken promises wake
  // their waiters with the mutex free.
  std::deque<std::shared_ptr<SyncNowReply>> dropped;
  std::lock_guard lock(mu_);
  closed_ = true;
  dropped.swap(items_);
  waker_ = nullptr;
}

void SyncNowQueue::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mu_);
  waker_ = std::move(waker);
}

void install_sync_now_queue(std::shared_ptr<SyncNowQueue> queue) {
  std::lock_guard lock(slot().mu);
  slot().queue = std::move(queue);
}

std::shared_ptr<SyncNowQueue> sync_now_queue() {
  std::lock_guard lock(slot().mu);
  return slot().queue;
}

JsonReply handle_vault_sync_now(std::chrono::milliseconds wait) {
  auto queue = sync_now_queue();
  if (!queue) return unavailable("vault sync is not running in this daemon");
  auto reply = std::make_shared<SyncNowReply>();
  std::future<SyncNowReport> answer = reply->get_future();
  // Moving gives up the handler's own reference. If it kept one, close() could not break the
  // promise and the wait would run to its full length.
  if (!queue->push(std::move(reply))) return unavailable("vault sync has stopped");
  if (answer.wait_for(wait) != std::future_status::ready)
    return unavailable(fmt::format("no answer within {}s; the sync may still finish, see /status.vault_sync",
                                   std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
  try {
    return JsonReply{200, codec::to_json_text(answer.get())};
  } catch (const std::future_error&) {
    return unavailable("vault sync dropped the request");
  }
}

}  // namespace tavrin::workers::vault_sync
