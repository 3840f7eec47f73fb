// Handles of the background workers' tasks. A worker is one task on the service's runtime;
// its handle only tells whether the task has ended. Dropping a handle neither stops nor waits
// for the task: it runs until it ends by itself or the runtime goes.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace tavrin::workers {

class WorkerTask {
 public:
  bool finished() const { return finished_.load(); }

 private:
  friend class WorkerTaskAccess;
  std::atomic<bool> finished_{false};
};
using WorkerHandle = std::shared_ptr<WorkerTask>;

// Starts `task` on `io` at once; the handle reports when it has ended (returned or thrown).
WorkerHandle spawn_worker_task(boost::asio::io_context& io, boost::asio::awaitable<void> task);

// Suspends the calling task until its runtime is destroyed: for a worker whose work lives on
// threads of its own, so that its task, and what the frame holds, lasts as long as the service.
boost::asio::awaitable<void> wait_until_runtime_ends();

}  // namespace tavrin::workers
