#include "daemon/events/event_emitter.h"

#include <atomic>
#include <mutex>

#include "utils/global_event.h"

namespace tavrin::daemon {
namespace {

// Set once and never freed: publishers may run until the very end of the process.
std::atomic<const EventSender*> global_sender{nullptr};
std::once_flag global_once;

}  // namespace

void EventEmitter::emit(std::string_view name, nlohmann::json payload) const {
  sender_.send(DaemonEventMessage{std::string(name), std::move(payload)});
}

void set_global_event_sender(const EventSender& sender) {
  std::call_once(global_once, [&] {
    global_sender.store(new EventSender(sender));
    // Code below the service's state (model downloads) publishes through this sender too.
    utils::set_global_event_publisher(&emit_global_event);
  });
}

void emit_global_event(std::string_view name, nlohmann::json payload) {
  if (const EventSender* sender = global_sender.load())
    sender->send(DaemonEventMessage{std::string(name), std::move(payload)});
}

}  // namespace tavrin::daemon
