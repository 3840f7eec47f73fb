// Test helper: reading the event bus in tests, waiting on the bus's own wake-up rather than on
// the clock.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/events/event_bus.h"

namespace tavrin::daemon::event_support {

// The next message on `rx`; none when the bus closes or nothing comes within `limit`.
inline std::optional<DaemonEventMessage> next_event(
    EventReceiver& rx, std::chrono::milliseconds limit = std::chrono::minutes(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto got = rx.try_recv();
    if (got.kind == EventReceiver::Received::Kind::message) return got.message;
    if (got.kind == EventReceiver::Received::Kind::closed) return std::nullopt;
    if (got.kind == EventReceiver::Received::Kind::lagged) continue;
    auto ready = std::make_shared<std::promise<void>>();
    const auto id = rx.on_ready([ready] { ready->set_value(); });
    if (ready->get_future().wait_until(deadline) != std::future_status::ready) {
      rx.cancel_wait(id);
      return std::nullopt;
    }
  }
}

// "name payload" of every message up to and including the first whose name `is_last` accepts;
// what came before when none does within `limit`.
inline std::vector<std::string> events_until(EventReceiver& rx,
                                             const std::function<bool(const std::string&)>& is_last,
                                             std::chrono::milliseconds limit = std::chrono::minutes(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> seen;
  while (auto message = next_event(rx, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           deadline - std::chrono::steady_clock::now()))) {
    seen.push_back(message->event + " " + message->payload.dump());
    if (is_last(message->event)) break;
  }
  return seen;
}

}  // namespace tavrin::daemon::event_support
