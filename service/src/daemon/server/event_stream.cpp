/*
 * Turns messages of the event bus into server-sent events and streams them to a client. The
 * progress handler subscribes and returns a response whose body is the relay; the relay then waits
 * on the receiver and a timer together, and writes either a framed event or a ping. A message is
 * first written as JSON and then framed, so the event name appears both in the frame and in its
 * data.
 */
#include "daemon/server/event_stream.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

#include "codec/json_text_sink.h"
#include "daemon/events/event_bus_async.h"
#include "daemon/state.h"

namespace asio = boost::asio;

namespace tavrin::daemon::server {

// A non-empty payload_text goes in as it stands, which keeps its key order but means it must
// already be valid JSON. Otherwise the payload value is dumped.
void write_event_message(const DaemonEventMessage& message, std::string& out) {
  // First, so a failure appends nothing.
  std::string payload =
      message.payload_text.empty() ? codec::dump_json(message.payload) : message.payload_text;
  out += "{\"event\":";
  codec::append_json_string(out, message.event);
  out += ",\"payload\":";
  out += payload;
  out += '}';
}

std::string sse_event_text(std::string_view name, std::string_view data) {
  std::string out;
  // The 16 is the framing of one-line data: 7 for "event: ", 6 for "data: " and three newlines.
  // Each further line needs 6 more bytes, and the string grows for them.
  out.reserve(name.size() + data.size() + 16);
  out += "event: ";
  out += name;
  out += '\n';
  size_t start = 0;
  // Runs at least once, so empty data still gives one "data: " line, and "a\n" gives two, the
  // second empty.
  for (;;) {
    size_t nl = data.find('\n', start);
    out += "data: ";
    out += data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  out += '\n';
  return out;
}

std::string sse_event_from_daemon_event(const DaemonEventMessage& message) {
  std::string data;
  data.reserve(128);
  try {
    write_event_message(message, data);
  } catch (const std::exception&) {
    data.clear();
  }
  return sse_event_text(message.event, data);
}

asio::awaitable<void> relay_events(EventReceiver receiver, BodyStream& out,
                                   std::chrono::milliseconds ping_interval) {
  using namespace asio::experimental::awaitable_operators;
  using Kind = EventReceiver::Received::Kind;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Kept outside the loop because a lagged result continues without moving it: with a 15 s
  // interval, a lag at 10 s still leaves the ping due at 15 s.
  auto deadline = std::chrono::steady_clock::now() + ping_interval;
  for (;;) {
    timer.expires_at(deadline);
    // The first to finish cancels the other; index 0 is the receiver and index 1 the timer.
    auto next = co_await (recv_event(receiver) || timer.async_wait(asio::use_awaitable));
    std::string chunk;
    if (next.index() == 1) {
      chunk = kSsePing;
    } else {
      auto& got = std::get<0>(next);
      if (got.kind == Kind::closed) co_return;
      if (got.kind == Kind::lagged) continue;  // the client just misses what was lost
      chunk = sse_event_from_daemon_event(got.message);
    }
    if (!co_await out.write(std::move(chunk))) co_return;
    // Counted from the end of the write, so a slow client does not use up the quiet interval.
    deadline = std::chrono::steady_clock::now() + ping_interval;
  }
}

namespace {

asio::awaitable<HttpResponse> handle_progress_stream(std::shared_ptr<DaemonState> state,
                                                     std::chrono::milliseconds ping_interval) {
  // Subscribed now, so nothing published before the request is replayed; the stream keeps
  // only the receiver, not the state.
  auto receiver = std::make_shared<EventReceiver>(subscribe_daemon_events(*state));
  HttpResponse r;
  r.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  // Moves the receiver out, so the body can run only once. The relay holds its receiver and
  // interval by value, but `out` must outlive it.
  r.stream = [receiver, ping_interval](BodyStream& out) -> asio::awaitable<void> {
    return relay_events(std::move(*receiver), out, ping_interval);
  };
  co_return r;
}

}  // namespace

Handler progress_handler(std::chrono::milliseconds ping_interval) {
  return [ping_interval](std::shared_ptr<DaemonState> state, HttpRequest) {
    return handle_progress_stream(std::move(state), ping_interval);
  };
}

}  // namespace tavrin::daemon::server
