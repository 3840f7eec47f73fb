// The one place that decides how synchronous work runs from asynchronous code.
//
//   run_blocking(op)            run op on this thread; on a multi-threaded runtime a stand-in
//                               worker keeps the other tasks moving meanwhile
//   block_on_in_place(task)     finish an asynchronous task on this thread in the same way
//   spawn_blocking_and_wait(op) run op on the blocking pool and await it; an exception or a
//                               cancelled job becomes an error value, never a crash
//   with_launch_lock(op)        run_blocking under the process-wide lock that keeps agent round
//                               launches one at a time
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "utils/async/blocking_work.h"
#include "utils/async/runtime.h"

namespace tavrin::utils {

template <class F>
std::invoke_result_t<F&> run_blocking(F&& op) {
  BlockingWorkScope counted;
  if (!on_multi_thread_runtime()) return op();
  Runtime::BlockingSection section;
  return op();
}

template <class T>
boost::asio::awaitable<T> block_on_in_place(boost::asio::awaitable<T> task) {
  Runtime* rt = Runtime::current();
  if (!on_multi_thread_runtime()) co_return co_await std::move(task);
  Runtime::BlockingSection section;
  co_return boost::asio::co_spawn(rt->io(), std::move(task), boost::asio::use_future).get();
}

namespace detail {
// Runs `job` on the blocking pool; gives back the exception it threw, if any. A job dropped
// unrun because the pool stopped gives an exception too.
boost::asio::awaitable<std::exception_ptr> run_on_blocking_pool(std::move_only_function<void()> job);
// The error value of a job that failed in itself: the description of its exception.
Error blocking_job_failure(std::exception_ptr failure);
}  // namespace detail

namespace detail {
// The coroutine behind spawn_blocking_and_wait, on the result type alone: a frame that held the
// caller's own function type would take a local lambda's lack of linkage into this header.
template <class R>
boost::asio::awaitable<R> spawn_blocking_erased(std::move_only_function<R()> op) {
  std::optional<R> out;
  std::exception_ptr failure = co_await run_on_blocking_pool([&out, &op] { out.emplace(op()); });
  if (failure || !out) co_return std::unexpected(blocking_job_failure(failure));
  co_return std::move(*out);
}
}  // namespace detail

// `op` is a synchronous function returning a Result; its own result comes back unchanged.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> spawn_blocking_and_wait(F op) {
  return detail::spawn_blocking_erased<std::invoke_result_t<F&>>(std::move(op));
}

namespace detail {
void lock_launch();
void unlock_launch();
}  // namespace detail

template <class F>
std::invoke_result_t<F&> with_launch_lock(F&& op) {
  return run_blocking([&op]() -> std::invoke_result_t<F&> {
    detail::lock_launch();
    struct Unlock {
      ~Unlock() { detail::unlock_launch(); }
    } unlock;
    return op();
  });
}

}  // namespace tavrin::utils
