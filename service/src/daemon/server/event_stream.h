// Server-sent events: the framing of one event and the stream that relays the event bus to a
// client (GET /progress), with a ": ping" comment after every stretch of silence.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>
#include <string_view>

#include "daemon/events/event_bus.h"
#include "daemon/server/http_types.h"
#include "daemon/server/router.h"

namespace tavrin::daemon::server {

inline constexpr std::string_view kSsePing = ": ping\n\n";
inline constexpr std::chrono::milliseconds kSsePingInterval{15000};

// Appends the message's compact JSON, {"event":<name>,"payload":<payload>}, to `out`.
// Throws only when the payload cannot be written.
void write_event_message(const DaemonEventMessage& message, std::string& out);

// "event: <name>\n", one "data: " line per line of `data`, then an empty line.
std::string sse_event_text(std::string_view name, std::string_view data);

// The server-sent event of one bus message; its data is empty when the payload cannot be
// written.
std::string sse_event_from_daemon_event(const DaemonEventMessage& message);

// Relays what `receiver` gets to `out` until the client goes or the bus closes. Lost messages
// of a lagging receiver are skipped silently. After `ping_interval` without an event, the ping
// comment goes out; the interval restarts after every event and every ping. Must run on a
// strand (it races the receiver against a timer).
boost::asio::awaitable<void> relay_events(EventReceiver receiver, BodyStream& out,
                                          std::chrono::milliseconds ping_interval);

// GET /progress: status 200, "text/event-stream", "no-cache", and the relay as its body.
Handler progress_handler(std::chrono::milliseconds ping_interval = kSsePingInterval);

}  // namespace tavrin::daemon::server
