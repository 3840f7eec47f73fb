// An HTTP server's open connections, so that slow or idle clients cannot use up the process's file
// descriptors and lock everyone else out. At most `cap` connections are open; when a new one
// arrives at the cap, the connection that has waited longest for a request head is closed to
// make room; when every open connection is busy (a handler running, an event stream), the new
// one is refused. Event streams stay busy for as long as their clients listen, so they have a
// cap of their own (a quarter of the places unless set), and the rest stays for ordinary requests.
// Thread-safe; closing is done by the function each connection registers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace tavrin::platform {

class ConnectionTable {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectionTable(std::size_t cap, std::size_t stream_cap = 0)
      : cap_(cap == 0 ? 1 : cap), stream_cap_(stream_cap ? stream_cap : (cap_ / 4 ? cap_ / 4 : 1)) {}
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // Registers a new connection that starts out waiting for its first request; `close` ends it
  // from any thread. None when the table is full of busy connections.
  std::optional<std::uint64_t> admit(std::function<void()> close, Clock::time_point now = Clock::now());
  // The connection waits for a request head from `now` on, or (none) is busy with a request.
  void set_waiting(std::uint64_t id, std::optional<Clock::time_point> since);
  void remove(std::uint64_t id);
  // The connection starts an event stream; false (and nothing changes) when the streams' cap
  // is reached. end_stream gives the place back (so does remove).
  bool begin_stream(std::uint64_t id);
  void end_stream(std::uint64_t id);

  std::size_t cap() const { return cap_; }
  std::size_t stream_cap() const { return stream_cap_; }
  std::size_t open() const;

 private:
  struct Entry {
    std::function<void()> close;
    std::optional<Clock::time_point> waiting_since;
    bool closing = false;
    bool stream = false;
  };
  std::size_t cap_;
  std::size_t stream_cap_;
  std::size_t streams_ = 0;
  mutable std::mutex mu_;
  std::map<std::uint64_t, Entry> entries_;
  std::size_t closing_ = 0;
  std::uint64_t next_id_ = 1;
};

// Half the process's soft open-file limit (at least 16): room for the index, logs, engines and
// child processes stays free whatever the clients do.
std::size_t default_connection_cap();

}  // namespace tavrin::platform
