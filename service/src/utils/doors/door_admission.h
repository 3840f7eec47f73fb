// Who a door lets in, and for how long: each session (the network namespace a connection comes
// from, door_peers.h: each session has one of its own, and its sandbox can make no other, so no
// round passes for another session) has a table of its own in each door, and all doors of the program share
// one, so that no session's connections shut another out and all of them together cannot use up the program's
// descriptors. Past either cap a new connection is closed at once, or takes the place of one of
// its session's still sending its request head. A tunnel that stands idle is closed by its pace.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/connection_table.h"

namespace tavrin::utils {

// The table all doors of this program share: a quarter of its connection cap (at least 16).
std::shared_ptr<platform::ConnectionTable> program_door_table();

// The tables of one door's sessions, each made at its session's first connection and gone with
// its last. Not thread-safe: the door's accept loop alone uses it.
class SessionTables {
 public:
  explicit SessionTables(std::size_t per_session) : per_session_(per_session) {}
  std::shared_ptr<platform::ConnectionTable> of(const std::string& session);

 private:
  std::size_t per_session_;
  std::map<std::string, std::weak_ptr<platform::ConnectionTable>> tables_;
};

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
