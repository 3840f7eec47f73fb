/*
 * Watches the runtime from a thread of its own, so a stalled runtime cannot stall the watching. A
 * coroutine on the watched io_context stamps a heartbeat, while the thread wakes once a pass,
 * probes the service's own /status over loopback when due, and compares the heartbeat with the
 * clock. RuntimeWatchLogic decides when to probe and what to log. Thread and coroutine share one
 * Shared block, whose atomics carry the heartbeat, port and stop flag. One instance serves the
 * process, and its port may be set before or after it starts.
 */
#include "daemon/runtime_watch/runtime_watch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "codec/debug_text.h"
#include "daemon/runtime_watch/inflight_requests.h"
#include "text/utf8.h"
#include "utils/files/io_error.h"

namespace tavrin::daemon {

namespace {
constexpr std::string_view kLog = "tavrin::daemon::runtime_watch";
using Clock = std::chrono::steady_clock;

std::string os_error_text(int err) {
  return utils::io_error(err).to_string();
}

// Connects with a time limit: a non-blocking connect awaited with poll.
int connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout, std::string& error) {
  // The descriptor belongs to the caller on success; each failure after this point closes it and
  // returns -1 with `error` filled.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = os_error_text(errno);
    return -1;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // EINPROGRESS is the normal answer of a non-blocking connect; poll then waits for the socket to
  // become writable, and 0 from it means the time ran out.
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (rc == 0) {
      ::close(fd);
      error = "connection timed out";
      return -1;
    }
    // A refused connection also wakes poll, so readiness alone proves nothing; SO_ERROR holds the
    // real outcome. If poll itself failed, errno is used instead.
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (rc < 0)
      so_error = errno;
    else
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
    if (so_error != 0) {
      ::close(fd);
      error = os_error_text(so_error);
      return -1;
    }
  } else if (rc != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    error = os_error_text(err);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Back in blocking mode, so that the send and receive time limits set by the caller take effect.
  return fd;
}

// Splits the limit into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
void set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);  // failures ignored
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
}  // namespace

// Gives nothing for a healthy answer and otherwise a short reason prefixed with the stage that
// failed. The limit applies to the connect and to each send or receive separately, so a whole
// probe can take longer than `timeout`.
std::optional<std::string> probe_status_raw(std::uint16_t port, std::chrono::milliseconds timeout) {
  std::string error;
  int fd = connect_loopback(port, timeout, error);
  if (fd < 0) return "connect: " + error;
  set_io_timeouts(fd, timeout);

  static constexpr std::string_view kRequest =
      "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::optional<std::string> failure;
  for (std::size_t done = 0; done < kRequest.size();) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE could end the
    // process. A short send is continued from `done`.
    ssize_t n = ::send(fd, kRequest.data() + done, kRequest.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A send that returns 0 sets no errno, so EPIPE stands in for it.
      failure = "write: " + os_error_text(n < 0 ? errno : EPIPE);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Twelve bytes are exactly the length of "HTTP/1.1 200"; the rest of the answer is never read.
  char head[12];
  std::size_t got = 0;
  // Skipped after a failed write. The head may arrive in pieces, so it reads until all 12 bytes
  // are there or the peer closes.
  while (!failure && got < sizeof head) {
    ssize_t n = ::recv(fd, head + got, sizeof head - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      failure = "read: " + os_error_text(errno);
    else if (n == 0)
      failure = "read: failed to fill whole buffer";
    else
      got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failure) return failure;
  std::string_view status_line(head, sizeof head);
  if (status_line == "HTTP/1.1 200") return std::nullopt;
  // The bytes may be anything, so they are made valid UTF-8 and quoted before they go into a log
  // line.
  return "answered " + codec::debug_quoted(text::utf8_lossy(status_line));
}

// Held through shared_ptr by the owner, the coroutine and the thread, because the coroutine may
// still be waiting on its timer after the RuntimeWatch is gone.
struct RuntimeWatch::Shared {
  RuntimeWatchTimings timings;
  // Heartbeat stamps and now_ms() both count milliseconds from this one point, which makes them
  // comparable.
  Clock::time_point base = Clock::now();
  std::atomic<std::uint64_t> heartbeat_ms{0};
  std::atomic<std::uint16_t> port{0};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::condition_variable wake;
  std::thread thread;

  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - base).count());
  }
};

namespace {
// Runs on the watched io_context itself: when no worker is free to resume it, the stamp stops
// moving and its age shows the stall. It notices `stop` at its next tick.
boost::asio::awaitable<void> heartbeat_task(std::shared_ptr<RuntimeWatch::Shared> shared) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  auto next = Clock::now();
  while (!shared->stop.load(std::memory_order_relaxed)) {
    shared->heartbeat_ms.store(shared->now_ms(), std::memory_order_relaxed);
    next += shared->timings.heartbeat_tick;
    timer.expires_at(next);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

void watch_loop(std::shared_ptr<RuntimeWatch::Shared> shared) {
  // The lambda leaves the second argument at its default, so request ages are taken at the moment
  // the logic asks.
  RuntimeWatchLogic logic(shared->timings, Clock::now(),
                          [](std::uint64_t min_age) { return requests_in_flight(min_age); });
  while (true) {
    {
      std::unique_lock lock(shared->mu);
      // Returns true as soon as `stop` is set, so destruction need not sit out a pass; false means
      // the pass elapsed and the checks are due.
      if (shared->wake.wait_for(lock, shared->timings.pass, [&] { return shared->stop.load(); })) return;
    }
    const std::uint16_t port = shared->port.load(std::memory_order_relaxed);
    if (logic.take_probe_turn(port, Clock::now())) {
      auto failure = probe_status_raw(port, shared->timings.io_timeout);
      // Taken after the probe, so a failure is judged with the heartbeat's age at that moment.
      auto age = heartbeat_age_ms(shared->now_ms(), shared->heartbeat_ms.load(std::memory_order_relaxed));
      if (auto line = logic.on_probe(failure, port, Clock::now(), age)) TV_WARN(kLog, "{}", *line);
    }
    // Loaded anew, since a probe may just have blocked this thread for a while.
    const std::uint64_t heartbeat = shared->heartbeat_ms.load(std::memory_order_relaxed);
    if (auto line = logic.on_heartbeat(shared->now_ms(), heartbeat)) TV_WARN(kLog, "{}", *line);
  }
}
}  // namespace

RuntimeWatch::RuntimeWatch(boost::asio::io_context& io, RuntimeWatchTimings timings)
    : shared_(std::make_shared<Shared>()) {
  // Written before the coroutine and the thread start, as both read the timings without a lock.
  shared_->timings = timings;
  shared_->heartbeat_ms.store(shared_->now_ms());  // fresh before the first tick
  boost::asio::co_spawn(io, heartbeat_task(shared_), boost::asio::detached);
  try {
    shared_->thread = std::thread([shared = shared_] {
      ::pthread_setname_np(::pthread_self(), "runtime-watch");
      watch_loop(shared);
    });
  } catch (const std::system_error& e) {
    // The service runs on without the watching thread; the destructor's joinable test covers this
    // case.
    TV_WARN(kLog, "runtime watch: could not start its thread: {}", e.what());
  }
}

RuntimeWatch::~RuntimeWatch() {
  {
    std::lock_guard lock(shared_->mu);
    // Set under the mutex the waiting thread uses, so it cannot fall between that thread's check
    // and its sleep, which would lose the wake-up.
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  // Waits for a probe already under way to finish.
  if (shared_->thread.joinable()) shared_->thread.join();
}

void RuntimeWatch::set_port(std::uint16_t port) {
  shared_->port.store(port, std::memory_order_relaxed);
}

namespace {
std::mutex process_watch_mu;
RuntimeWatch* process_watch = nullptr;  // lives as long as the process
// Remembers the port given before the watch exists; the mutex guards it together with the pointer.
std::uint16_t process_watch_port = 0;
}  // namespace

void start_runtime_watch(boost::asio::io_context& io) {
  std::lock_guard lock(process_watch_mu);
  // A repeated call changes nothing, and the first io_context stays the watched one.
  if (process_watch) return;
  process_watch = new RuntimeWatch(io);
  // Hands over a port announced earlier, or 0 when none has been set yet.
  process_watch->set_port(process_watch_port);
}

void set_runtime_watch_port(std::uint16_t port) {
  std::lock_guard lock(process_watch_mu);
  process_watch_port = port;
  if (process_watch) process_watch->set_port(port);
}

}  // namespace tavrin::daemon
