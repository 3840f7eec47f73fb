#include "daemon/events/event_emitter.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "codec/json_text_sink.h"
#include "utils/global_event.h"

namespace tavrin::daemon {
namespace {

// Set once and never freed: publishers may run until the very end of the process.
std::atomic<const EventSender*> global_sender{nullptr};
std::once_flag global_once;

}  // namespace

void EventEmitter::emit(std::string_view name, nlohmann::json payload) const {
  sender_.send(DaemonEventMessage{std::string(name), std::move(payload), {}});
}

void EventEmitter::emit_ordered(std::string_view name, const nlohmann::ordered_json& payload) const {
  DaemonEventMessage message{std::string(name), nlohmann::json(payload), {}};
  // A payload that cannot be written (text that is not UTF-8) is left to the stream's own
  // handling of the sorted copy.
  try {
    message.payload_text = codec::dump_json(payload);
  } catch (const std::exception&) {
  }
  sender_.send(std::move(message));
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
    sender->send(DaemonEventMessage{std::string(name), std::move(payload), {}});
}

}  // namespace tavrin::daemon
