/*
 * Launches a coroutine on an io_context, records its end in a flag shared with the caller, and
 * offers a coroutine that stays suspended until it is cancelled.
 */
#include "workers/worker_task.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <string>

#include "base/log.h"

namespace tavrin::workers {
namespace {
constexpr std::string_view kLog = "tavrin::workers::worker_task";

// Rethrowing is how the exception behind the pointer is reached; the pointer must not be null.
std::string exception_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}
}  // namespace

class WorkerTaskAccess {
 public:
  // Gives the completion handler below its way to the private flag, which handles can only read.
  static void mark_finished(WorkerTask& task) { task.finished_.store(true); }
};

WorkerHandle spawn_worker_task(boost::asio::io_context& io, boost::asio::awaitable<void> task) {
  auto handle = std::make_shared<WorkerTask>();
  // The completion keeps the record alive on its own, so a dropped handle changes nothing.
  boost::asio::co_spawn(io, std::move(task), [handle](std::exception_ptr failure) {
    // A null `failure` means the task returned normally. The log call comes before the flag, so it
    // has been made once finished() is true.
    if (failure) TV_ERROR(kLog, "background task failed: {}", exception_text(failure));
    WorkerTaskAccess::mark_finished(*handle);
  });
  return handle;
}

boost::asio::awaitable<void> wait_until_runtime_ends() {
  boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                  boost::asio::steady_timer::time_point::max());
  // Ends early only when cancelled; then the caller ends too.
  try {
    // Cancellation arrives here as an exception; swallowing it makes this coroutine return
    // normally.
    co_await never.async_wait(boost::asio::use_awaitable);
  } catch (const boost::system::system_error&) {
  }
}

}  // namespace tavrin::workers
