// The service's event bus: a broadcast ring that keeps the newest 1024 messages. Every receiver
// sees every message sent after it subscribed, in sending order, each as its own copy. Senders
// never wait: a message sent while nobody listens is dropped, and a receiver that falls more
// than the capacity behind loses the oldest messages and learns how many on its next receive.
// The bus closes when its last sender is gone.
//
// Thread-safe. Senders and receivers share the ring; either may outlive the other.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrin::daemon {

// One event: a kebab-case name and whatever JSON the publisher gave.
struct DaemonEventMessage {
  std::string event;
  nlohmann::json payload;
  // The payload as JSON text with its keys in the publisher's order, for events whose key order
  // is part of their form; empty for the rest, whose payload is written with sorted keys.
  std::string payload_text;
};

inline constexpr std::size_t kEventBusCapacity = 1024;

struct EventRing;
class EventReceiver;

class EventSender {
 public:
  EventSender(const EventSender& other);
  EventSender& operator=(const EventSender& other);
  EventSender(EventSender&&) noexcept = default;
  EventSender& operator=(EventSender&&) noexcept = default;
  ~EventSender();

  // Drops the message when no receiver is open.
  void send(DaemonEventMessage message) const;
  // A receiver that starts at the next message sent.
  EventReceiver subscribe() const;
  std::size_t receiver_count() const;

 private:
  friend EventSender make_event_bus(std::size_t capacity);
  explicit EventSender(std::shared_ptr<EventRing> ring) : ring_(std::move(ring)) {}
  std::shared_ptr<EventRing> ring_;
};

// A new bus with no receiver, and its first sender.
EventSender make_event_bus(std::size_t capacity = kEventBusCapacity);

class EventReceiver {
 public:
  EventReceiver(EventReceiver&& other) noexcept;
  EventReceiver& operator=(EventReceiver&& other) noexcept;
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  ~EventReceiver();

  struct Received {
    enum class Kind { message, lagged, closed, empty } kind = Kind::empty;
    DaemonEventMessage message;  // kind message
    std::uint64_t lost = 0;      // kind lagged: messages overwritten before they were read
  };

  // Never waits: the next message, the lag notice (after which the oldest message still held
  // comes next), closed once every sender is gone and all is read, or empty.
  Received try_recv();

  // Calls `wake` once when try_recv may have something new (a send or the close), at once when
  // it already has. Returns an id for cancel_wait. One wait at a time per receiver.
  std::uint64_t on_ready(std::move_only_function<void()> wake);
  // Takes a registered wake back; true when it was still registered and will never run.
  bool cancel_wait(std::uint64_t id);

 private:
  friend class EventSender;
  EventReceiver(std::shared_ptr<EventRing> ring, std::uint64_t next) : ring_(std::move(ring)), next_(next) {}
  std::shared_ptr<EventRing> ring_;
  std::uint64_t next_ = 0;  // sequence number of the next message to read
};

}  // namespace tavrin::daemon
