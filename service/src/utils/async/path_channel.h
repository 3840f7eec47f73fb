// A bounded queue of paths from plain threads (a file watch and its relays) to one receiver,
// which is either a plain thread or a task of the runtime. Senders wait while it is full, so no
// path is lost; closing it releases every waiting sender and, once it is drained, the receiver.
// Not copyable; share it through a shared_ptr between its ends.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace tavrin::utils {

class PathChannel {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Status { path, idle, closed };
  struct Received {
    Status status = Status::closed;
    std::filesystem::path path;  // set for Status::path
  };

  explicit PathChannel(std::size_t capacity = 100) : capacity_(capacity) {}
  PathChannel(const PathChannel&) = delete;
  PathChannel& operator=(const PathChannel&) = delete;

  // Waits while the channel is full; false (the path dropped) once it is closed.
  bool send(std::filesystem::path path);
  // Ends every wait; what was sent before stays readable. Closing twice changes nothing.
  void close();
  bool closed() const;

  // The next path; `idle` when none came within `idle` (without a limit, waits for one);
  // `closed` when the channel is closed and empty. Plain threads only.
  Received receive(std::optional<Clock::duration> idle = std::nullopt);

  // The same for a task. The task must run on a strand (or a one-threaded runtime): its wake-up
  // is posted to its own executor, which must not run it while the task is still suspending.
  boost::asio::awaitable<Received> async_receive(std::optional<Clock::duration> idle = std::nullopt);

 private:
  std::optional<Received> take_locked();

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::filesystem::path> paths_;
  bool closed_ = false;
  std::function<void()> wake_task_;  // set while a task waits
};

}  // namespace tavrin::utils
