// Who a door lets in, and for how long: each session's doors (door_peers.h: a folder of each
// session's own, bound into its sandbox alone) share one table of that session's, and all doors of
// the program share one, so that no session's connections shut another out and all of them
// together cannot use up the program's descriptors. A session's table is a fraction of the shared
// one whatever the descriptor limit makes that, so that one session never fills it alone. Past
// either cap a new connection is closed at once, or takes the place of one of its session's still
// sending its request head. A tunnel that stands idle is closed by its pace.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/connection_table.h"

namespace tavrin::utils {

// The places all doors of a program share whose connection cap is `connection_cap`
// (platform::default_connection_cap): a quarter of it, at least 16.
std::size_t door_table_cap(std::size_t connection_cap);

// The table all doors of this program share, door_table_cap places big.
std::shared_ptr<platform::ConnectionTable> program_door_table();

// How many connections one session's doors hold together, of the `shared` places all doors of the
// program share: a quarter of them, at most 64 and at least one.
std::size_t session_connection_cap(std::size_t shared);

// A connection's places in its session's table and the shared one, given back when it ends.
class DoorAdmission {
 public:
  DoorAdmission(std::shared_ptr<platform::ConnectionTable> own,
                std::shared_ptr<platform::ConnectionTable> all)
      : own_(std::move(own)), all_(std::move(all)) {}
  ~DoorAdmission();
  DoorAdmission(const DoorAdmission&) = delete;
  DoorAdmission& operator=(const DoorAdmission&) = delete;
  // Whether both tables took it; `close` ends it from any thread.
  bool admit(const std::function<void()>& close);
  // The connection passes bytes now, and is no longer one that waits for a request head.
  void busy();

 private:
  std::shared_ptr<platform::ConnectionTable> own_;
  std::shared_ptr<platform::ConnectionTable> all_;
  std::optional<std::uint64_t> own_id_;
  std::optional<std::uint64_t> all_id_;
};

// How much a tunnel moves, both ways together: `last` is when it last completed another
// kTunnelLeastBytes. A byte now and then never moves it, so a trickle cannot hold a tunnel open.
constexpr std::size_t kTunnelLeastBytes = 1024;
// Not thread-safe: the tunnel's own coroutines, on one thread, use it.
struct TunnelPace {
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  std::size_t since = 0;
  void moved(std::size_t n) {
    since += n;
    if (since < kTunnelLeastBytes) return;
    since = 0;
    last = std::chrono::steady_clock::now();
  }
};

}  // namespace tavrin::utils
