#include "utils/async/blocking_bridge.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/thread_pool.hpp>

#include <mutex>
#include <stdexcept>

#include "utils/free_memory.h"

namespace asio = boost::asio;

namespace tavrin::utils::detail {
namespace {
std::mutex launch_mutex;
}  // namespace

asio::awaitable<std::exception_ptr> run_on_blocking_pool(std::move_only_function<void()> job) {
  // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
  auto run = [job = std::move(job)]() mutable -> asio::awaitable<void> {
    BlockingWorkScope counted;
    job();
    // What a pool thread frees stays in its own heap of the allocator until that thread
    // collects it, and a thread that then waits for its next job never does, so each wave of
    // sessions would leave the service larger. Handed back after each job (some microseconds).
    return_free_memory();
    co_return;
  };
  auto [failure] = co_await asio::co_spawn(blocking_pool().get_executor(), std::move(run),
                                           asio::as_tuple(asio::use_awaitable));
  co_return failure;
}

Error blocking_job_failure(std::exception_ptr failure) {
  if (!failure) return Error("blocking task was cancelled");
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return Error(std::string("blocking task failed: ") + e.what());
  } catch (...) {
    return Error("blocking task failed with an unknown exception");
  }
}

void lock_launch() {
  launch_mutex.lock();
}
void unlock_launch() {
  launch_mutex.unlock();
}

}  // namespace tavrin::utils::detail
