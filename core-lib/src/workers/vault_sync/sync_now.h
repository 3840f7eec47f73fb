// The sync-now request channel between the HTTP route and the running sync worker, and the
// route's handler, written as a plain function that returns the reply to send.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "workers/vault_sync/sync_snapshot.h"

namespace tavrin::workers::vault_sync {

using SyncNowReply = std::promise<SyncNowReport>;

// Unbounded queue of pending requests; the worker closes it when it ends.
class SyncNowQueue {
 public:
  // False when the worker has ended.
  bool push(std::shared_ptr<SyncNowReply> reply);
  std::shared_ptr<SyncNowReply> try_pop();
  // Closing drops every request still waiting (its requester sees a broken reply).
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

struct JsonReply {
  int status = 200;
  std::string body;  // a JSON object
};

inline constexpr std::chrono::seconds kSyncNowWait{280};

// POST /vault-sync/now: 200 with the report, or 503 with {"outcome": why}.
JsonReply handle_vault_sync_now(std::chrono::milliseconds wait = kSyncNowWait);

}  // namespace tavrin::workers::vault_sync
