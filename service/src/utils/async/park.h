// The one suspension point of our own asynchronous primitives (locks, notifications, the
// event bus): a task parks, hands its wake-up to whoever will end the wait, and resumes on its
// own executor when woken.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>

namespace tavrin::utils {

// Resumes a parked task. Call it at most once, from any thread.
using Wakeup = std::move_only_function<void()>;

// Suspends the calling task and hands its wake-up to `arm`, which stores it for later or calls
// it at once. When the task is cancelled while parked, `disarm` is asked to take the wake-up
// back: it returns true when it did (the wake-up will never run), false when the wake-up has
// run or will run. Without `disarm` the wait ignores cancellation.
//
// The hooks must capture only plain pointers and references to what the parked task's frame
// keeps alive: g++ 12 destroys the hook temporaries of `co_await park(...)` twice, so a
// captured shared_ptr would lose a reference it never gave.
//
// Returns true when woken, false when the wait was cancelled. Cancellation signals and wakes
// that race must come through one strand, as for any Asio operation.
boost::asio::awaitable<bool> park(std::move_only_function<void(Wakeup)> arm,
                                  std::move_only_function<bool()> disarm = nullptr);

}  // namespace tavrin::utils
