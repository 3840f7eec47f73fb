/*
 * Checks the exact bytes of framed events, first from messages built by hand and then from
 * messages sent through a real bus by the emitter. Comparing whole strings also pins the key
 * order, which depends on whether the payload was published as ordered text or as a plain JSON
 * value.
 */
#include "daemon/server/event_stream.h"

#include <gtest/gtest.h>

#include "daemon/events/event_emitter.h"
#include "workers/time_logs_watch/time_logs_watcher.h"

namespace tavrin::daemon::server {
namespace {

TEST(EventStream, MessageAndEventFraming) {
  std::string text;
  write_event_message({"registry-updated", nlohmann::json::object(), {}}, text);
  EXPECT_EQ(text, R"({"event":"registry-updated","payload":{}})");

  // The keys are set in another order than expected below: nlohmann::json sorts object keys, so
  // "current" comes first.
  nlohmann::json payload;
  payload["total"] = 3;
  payload["done"] = 1;
  payload["current"] = "a.md";
  EXPECT_EQ(
      sse_event_from_daemon_event({"index-rebuild-progress", payload, {}}),
      "event: index-rebuild-progress\n"
      "data: "
      "{\"event\":\"index-rebuild-progress\",\"payload\":{\"current\":\"a.md\",\"done\":1,\"total\":3}}\n"
      "\n");
  EXPECT_EQ(sse_event_from_daemon_event({"daemon-workers-starting", nlohmann::json::object(), {}}),
            "event: daemon-workers-starting\n"
            "data: {\"event\":\"daemon-workers-starting\",\"payload\":{}}\n\n");
  // A newline inside the data starts a second "data: " line; left raw, it would break the frame.
  EXPECT_EQ(sse_event_text("x", "a\nb"), "event: x\ndata: a\ndata: b\n\n");
  EXPECT_EQ(kSsePing, ": ping\n\n");
}

// A payload published in key order reaches the stream in that order; readers in the process
// still get its values.
TEST(EventStream, OrderedPayloadKeepsItsKeyOrderOnTheStream) {
  EventSender sender = make_event_bus();
  // Subscribed before anything is emitted, so both messages wait in the receiver and the try_recv
  // calls below get them in publishing order.
  EventReceiver receiver = sender.subscribe();
  EventEmitter emitter(sender);
  emitter.emit_ordered(
      workers::kTimeLogsUpdated,
      workers::time_logs_updated_payload(workers::time_logs_updated_event(
          "/n/parsed-time-logs/w/data/e.md", "\ntype: time-data\nhour: 9\ntracked_mins: 45\n")));
  emitter.emit("index-rebuild-progress", nlohmann::json{{"total", 3}, {"done", 1}});
  auto got = receiver.try_recv();
  ASSERT_EQ(got.kind, EventReceiver::Received::Kind::message);
  // The parsed payload is filled as well as the ordered text, so code in the process can look up
  // values by key.
  EXPECT_EQ(got.message.payload["hour"], 9);
  // Keys the entry lacks, such as client, are written as null, and tracked_mins: 45 comes out as
  // 45.0 while hour stays the integer 9.
  EXPECT_EQ(
      sse_event_from_daemon_event(got.message),
      "event: time-logs-updated\n"
      "data: {\"event\":\"time-logs-updated\",\"payload\":{\"path\":\"/n/parsed-time-logs/w/data/e.md\","
      "\"file_type\":\"time-data\",\"date\":null,\"hour\":9,\"client\":null,\"project\":null,"
      "\"category\":null,\"tracked_mins\":45.0,\"reported_mins\":null}}\n\n");
  // Other events keep their sorted keys.
  auto other = receiver.try_recv();
  ASSERT_EQ(other.kind, EventReceiver::Received::Kind::message);
  // Emitted with total first, yet done leads here, because a plain emit has its payload dumped
  // with sorted keys.
  EXPECT_EQ(sse_event_from_daemon_event(other.message),
            "event: index-rebuild-progress\n"
            "data: {\"event\":\"index-rebuild-progress\",\"payload\":{\"done\":1,\"total\":3}}\n\n");
}

}  // namespace
}  // namespace tavrin::daemon::server
