/*
 * Pins the exact bytes of the daemon's event framing: the JSON message form, the server-sent event
 * that wraps the same JSON, and the keep-alive ping.
 */
#include "daemon/server/event_stream.h"

#include <gtest/gtest.h>

namespace tavrin::daemon::server {
namespace {

TEST(EventStream, MessageAndEventFraming) {
  std::string text;
  write_event_message({"registry-updated", nlohmann::json::object()}, text);
  EXPECT_EQ(text, R"({"event":"registry-updated","payload":{}})");

  nlohmann::json payload;
  payload["total"] = 3;
  payload["done"] = 1;
  payload["current"] = "a.md";
  // Members go in as total, done, current but come out sorted by name, because nlohmann::json
  // keeps its objects ordered by key.
  EXPECT_EQ(sse_event_from_daemon_event({"index-rebuild-progress", payload}),
            "event: index-rebuild-progress\n"
            "data: {\"event\":\"index-rebuild-progress\",\"payload\":{\"current\":\"a.md\",\"done\":1,\"total\":3}}\n"
            "\n");
  EXPECT_EQ(sse_event_from_daemon_event({"daemon-workers-starting", nlohmann::json::object()}),
            "event: daemon-workers-starting\n"
            "data: {\"event\":\"daemon-workers-starting\",\"payload\":{}}\n\n");
  // A line break inside the data must open a second `data:` line.
  EXPECT_EQ(sse_event_text("x", "a\nb"), "event: x\ndata: a\ndata: b\n\n");
  EXPECT_EQ(kSsePing, ": ping\n\n");
}

}  // namespace
}  // namespace tavrin::daemon::server
