// Threads that belong to one owner, which asks them to stop and joins them before it goes away,
// so none outlives what it works on.
//
// Each thread runs its body with a stop token. A body must return soon after its stop is asked
// for: it waits through sleep_unless_stopped or wait_readable below, or through a wait that a
// std::stop_callback of its own can end (closing a socket, stopping an io_context).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace tavrin::platform {

// Thread-safe. Threads that have ended are joined as new ones start, so a group that starts one
// per request or connection holds no more than are running. Not copyable or movable.
class ThreadGroup {
 public:
  ThreadGroup();
  // Stops and joins every thread (stop()).
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `body` on a new thread of the group. False, and nothing runs, once stop() has begun or
  // when the system gives no thread.
  bool start(std::move_only_function<void(std::stop_token)> body);

  // Asks every thread to stop, then joins them all; later starts run nothing. Idempotent. Never
  // from one of the group's own threads, which would wait for itself.
  void stop();

  // Lets starts run threads again after stop(): for a process that runs a service's stop and
  // then another service (the tests of the stop). True when the group was stopped.
  bool resume();

  // Threads started and not yet joined (running, or ended since the last start).
  std::size_t size() const;

 private:
  struct Member;
  mutable std::mutex lock_;
  bool stopped_ = false;
  std::list<std::unique_ptr<Member>> members_;
};

// Waits `time` unless `stop` is asked for first: true when the whole time passed.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds time);

// Waits until `fd` can be read (data, end of file, a hang-up or an error) or `stop` is asked for,
// for at most `limit` when one is given. True when `fd` is ready.
bool wait_readable(std::stop_token stop, int fd,
                   std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace tavrin::platform
