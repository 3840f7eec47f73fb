/*
 * Implements the broadcast ring with one mutex and ever-growing sequence numbers: a message's slot
 * is its number modulo the capacity, and each receiver keeps only the number it reads next. A send
 * stores the message, advances the tail and takes out the registered wakes under the lock, then
 * runs them after unlocking. Sender and receiver counts decide when messages are dropped, when
 * slots are freed and when the bus closes.
 */
#include "daemon/events/event_bus.h"

#include <map>
#include <mutex>
#include <vector>

namespace tavrin::daemon {

struct EventRing {
  explicit EventRing(std::size_t cap) : capacity(cap), slots(cap) {}

  const std::size_t capacity;
  std::mutex mu;
  std::vector<std::shared_ptr<const DaemonEventMessage>> slots;
  std::uint64_t tail = 0;  // sequence number the next message gets
  // Starts at one for the sender make_event_bus builds, whose private constructor doesn't count
  // itself.
  std::size_t senders = 1;
  std::size_t receivers = 0;
  std::uint64_t next_wait_id = 1;
  std::map<std::uint64_t, std::move_only_function<void()>> waiting;

  // Call with `mu` held, but run the result after releasing it: a wake may call back into the
  // ring, and the mutex isn't recursive. Moving the wakes out also makes each run at most once.
  std::vector<std::move_only_function<void()>> take_waiting() {
    std::vector<std::move_only_function<void()>> wakes;
    for (auto& [id, w] : waiting) wakes.push_back(std::move(w));
    waiting.clear();
    return wakes;
  }
};

EventSender make_event_bus(std::size_t capacity) {
  // A capacity of 0 becomes 1, since slots are found by a modulo with it.
  return EventSender(std::make_shared<EventRing>(capacity == 0 ? 1 : capacity));
}

EventSender::EventSender(const EventSender& other) : ring_(other.ring_) {
  if (ring_) {
    std::lock_guard lock(ring_->mu);
    ++ring_->senders;
  }
}

EventSender& EventSender::operator=(const EventSender& other) {
  if (this != &other) {
    // The copy is counted on the new ring first; after the swap its destructor gives up the old
    // ring and closes that bus if this was its last sender.
    EventSender copy(other);
    std::swap(ring_, copy.ring_);
  }
  return *this;
}

EventSender::~EventSender() {
  if (!ring_) return;
  std::vector<std::move_only_function<void()>> wakes;
  {
    std::lock_guard lock(ring_->mu);
    if (--ring_->senders == 0) wakes = ring_->take_waiting();
  }
  for (auto& w : wakes) w();
}

void EventSender::send(DaemonEventMessage message) const {
  std::vector<std::move_only_function<void()>> wakes;
  {
    std::lock_guard lock(ring_->mu);
    if (ring_->receivers == 0) return;
    // With capacity 1024, message 1024 lands in slot 0 and replaces message 0.
    ring_->slots[ring_->tail % ring_->capacity] =
        std::make_shared<const DaemonEventMessage>(std::move(message));
    ++ring_->tail;
    wakes = ring_->take_waiting();
  }
  for (auto& w : wakes) w();
}

EventReceiver EventSender::subscribe() const {
  std::lock_guard lock(ring_->mu);
  ++ring_->receivers;
  return EventReceiver(ring_, ring_->tail);
}

std::size_t EventSender::receiver_count() const {
  std::lock_guard lock(ring_->mu);
  return ring_->receivers;
}

EventReceiver::EventReceiver(EventReceiver&& other) noexcept
    : ring_(std::move(other.ring_)), next_(other.next_) {}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    // Takes over the current ring so that its destructor uncounts this receiver there.
    EventReceiver old(std::move(*this));
    ring_ = std::move(other.ring_);
    next_ = other.next_;
  }
  return *this;
}

EventReceiver::~EventReceiver() {
  if (!ring_) return;
  std::lock_guard lock(ring_->mu);
  // With nobody left to read them, held messages are only memory.
  if (--ring_->receivers == 0)
    for (auto& s : ring_->slots) s.reset();
}

EventReceiver::Received EventReceiver::try_recv() {
  Received out;
  std::lock_guard lock(ring_->mu);
  // With tail 1025 and capacity 1024 the oldest held number is 1; a receiver still at 0 is told it
  // lost 1 and continues at 1.
  const std::uint64_t oldest = ring_->tail > ring_->capacity ? ring_->tail - ring_->capacity : 0;
  if (next_ < oldest) {
    out.kind = Received::Kind::lagged;
    out.lost = oldest - next_;
    next_ = oldest;
  } else if (next_ < ring_->tail) {
    out.kind = Received::Kind::message;
    out.message = *ring_->slots[next_ % ring_->capacity];
    ++next_;
  } else if (ring_->senders == 0) {
    // Reached only when nothing is left to read, so held messages are delivered before the close.
    out.kind = Received::Kind::closed;
  }
  return out;
}

std::uint64_t EventReceiver::on_ready(std::move_only_function<void()> wake) {
  std::unique_lock lock(ring_->mu);
  // Checked under the same lock that registers the wake, so no send can slip in between and be
  // missed. The immediate call returns 0, an id that is never registered because ids start at 1.
  if (next_ < ring_->tail || ring_->senders == 0) {
    lock.unlock();
    wake();
    return 0;
  }
  std::uint64_t id = ring_->next_wait_id++;
  ring_->waiting.emplace(id, std::move(wake));
  return id;
}

// False means a send or the close has already taken the wake, or that it ran at once in on_ready.
bool EventReceiver::cancel_wait(std::uint64_t id) {
  std::move_only_function<void()> taken;  // destroyed outside the lock
  std::lock_guard lock(ring_->mu);
  auto it = ring_->waiting.find(id);
  if (it == ring_->waiting.end()) return false;
  taken = std::move(it->second);
  ring_->waiting.erase(it);
  return true;
}

}  // namespace tavrin::daemon
