// Publishing on the event bus. Workers, jobs and handlers hold an EventEmitter; code that has
// no state at hand (model download progress, for one) publishes through the process-wide
// sender that the first DaemonState installs. Publishing never fails towards the caller.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "daemon/events/event_bus.h"

namespace tavrin::daemon {

class EventEmitter {
 public:
  explicit EventEmitter(EventSender sender) : sender_(std::move(sender)) {}
  void emit(std::string_view name, nlohmann::json payload) const;
  // For payloads whose keys keep the order given: the stream writes them in that order.
  void emit_ordered(std::string_view name, const nlohmann::ordered_json& payload) const;

 private:
  EventSender sender_;
};

// Stores a copy of `sender` as the process-wide sender. The first call wins; later calls
// change nothing.
void set_global_event_sender(const EventSender& sender);

// Publishes through the process-wide sender; does nothing when none is installed.
void emit_global_event(std::string_view name, nlohmann::json payload);

}  // namespace tavrin::daemon
