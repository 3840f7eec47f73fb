// The one web request against loopback stand-ins: caps, sinks, posts and the kinds of failure.
#include "utils/web/curl_web.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/canned_http_server.h"
#include "testing/fake_download_server.h"

namespace tavrin::utils {
namespace {

using nlohmann::json;
using tavrin::testing::CannedHttpServer;
using tavrin::testing::FakeDownloadServer;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The total limit ends a test that would otherwise hang on a silent server.
WebLimits capped(std::uint64_t cap, bool fails) {
  WebLimits limits;
  limits.reply_cap = cap;
  limits.over_cap_fails = fails;
  limits.total_timeout = 30s;
  return limits;
}

// With a length announced the cap can act before the body; without one only while it streams.
TEST(WebRequest, ReplyCapKeepsOrFails) {
  // The a's fill exactly the first 300 bytes, so a body cut at a cap of 300 must hold no b.
  const std::string body = std::string(300, 'a') + std::string(700, 'b');
  struct Case {
    const char* mode;
    std::uint64_t cap;
    bool fails;
    std::optional<std::size_t> kept;  // none: the request fails
  };
  // A cap of 1000 equals the body and passes, while 999 fails by a single byte. The failing cap is
  // tried with an announced length, which libcurl can refuse up front, and without one, where
  // on_body has to count.
  const Case cases[] = {
      {"serve", 1000, true, 1000}, {"serve", 300, false, 300},   {"no_length", 300, false, 300},
      {"serve", 999, true, {}},    {"no_length", 999, true, {}}, {"no_length", 5000, true, 1000},
  };
  for (const Case& c : cases) {
    FakeDownloadServer server(body, json::array({{{"mode", c.mode}}}));
    auto got = web_request("GET", server.url(), {}, {}, capped(c.cap, c.fails));
    const std::string label = std::string(c.mode) + " cap " + std::to_string(c.cap);
    if (!c.kept) {
      ASSERT_FALSE(got) << label;
      EXPECT_TRUE(got.error().is(ErrorKind::invalid_input)) << label;
      EXPECT_EQ(got.error().to_string(), fmt::format("larger than {} bytes", c.cap)) << label;
      continue;
    }
    ASSERT_TRUE(got) << label << ": " << got.error().to_string();
    EXPECT_EQ(got->status, 200) << label;
    EXPECT_EQ(got->body, body.substr(0, *c.kept)) << label;
  }
}

TEST(WebRequest, SinkTakesTheBodyWithTheHead) {
  const std::string body(200'000, 'z');
  FakeDownloadServer server(body, json::array({{{"mode", "serve"}}}));
  std::string seen;
  long status_seen = 0;
  WebLimits limits;
  limits.reply_cap = 10;  // a sink is not capped
  limits.sink = [&](const WebHead& head, std::string_view chunk) {
    status_seen = head.status;
    seen += chunk;
    return true;
  };
  // The range skips 100 of the 200,000 bytes, so the 206 reply announces 199,900 and its
  // Content-Range ends at byte 199,999.
  auto got = web_request("GET", server.url(), {"Range: bytes=100-"}, {}, std::move(limits));
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(status_seen, 206);
  EXPECT_EQ(seen, body.substr(100));
  EXPECT_TRUE(got->body.empty());
  EXPECT_EQ(got->content_length, body.size() - 100);
  // Asked for in lower case to show that the lookup ignores case.
  EXPECT_EQ(got->header("content-range"), "bytes 100-199999/200000");
  EXPECT_EQ(got->header("X-None"), std::nullopt);

  // A sink that says stop ends the transfer.
  WebLimits stopping;
  stopping.sink = [](const WebHead&, std::string_view) { return false; };
  auto stopped = web_request("GET", server.url(), {}, {}, std::move(stopping));
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(ErrorKind::cancelled));
}

TEST(WebRequest, PostsTheBodyAndReportsTheReply) {
  CannedHttpServer server({{201, "made", "text/plain; charset=utf-8"}});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/things";
  // A header line with nothing after its colon makes libcurl leave out a header it might add
  // itself, here Expect, so the body is sent without waiting for an interim reply.
  auto got = web_request("POST", url, {"Content-Type: application/json", "Expect:"}, R"({"a":1})",
                         capped(64, false));
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->status, 201);
  EXPECT_EQ(got->body, "made");
  EXPECT_EQ(got->content_type, "text/plain; charset=utf-8");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "POST");
  EXPECT_EQ(server.requests()[0].target, "/things");
  EXPECT_EQ(server.requests()[0].body, R"({"a":1})");
}

TEST(WebRequest, FailuresByKind) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(CannedHttpServer::closed_port()) + "/";
  auto refused = web_request("GET", closed, {}, {}, capped(10, true));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ErrorKind::refused)) << refused.error().to_string();

  // A body that breaks off short of its announced length.
  FakeDownloadServer cutting(std::string(1000, 'c'), json::array({{{"mode", "serve"}, {"cut_after", 10}}}));
  // The cap of 5000 is above the announced 1000 bytes, so it cannot be the reason; libcurl's error
  // for a short body falls to the default case of transport_kind.
  auto cut = web_request("GET", cutting.url(), {}, {}, capped(5000, true));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().is(ErrorKind::dropped)) << cut.error().to_string();

  // A reply that ends inside its head, after the status line or a header, came not whole; one
  // whose head ended is a reply, its body ended by the close.
  const std::pair<std::string, bool> heads[] = {
      {"HTTP/1.1 200 OK\r\n", false},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", false},
      {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Half", false},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\n\r\n", true},
  };
  // In the fourth head the interim reply closes its own head, and the final status line opens a
  // new one that never ends, so head_open is still set when finish looks.
  for (const auto& [raw, whole] : heads) {
    CannedHttpServer::Reply reply;
    reply.raw = raw;
    CannedHttpServer server({reply});
    auto got =
        web_request("GET", fmt::format("http://127.0.0.1:{}/", server.port()), {}, {}, capped(100, true));
    EXPECT_EQ(got.has_value(), whole) << raw;
    // Testing got as well keeps a wrong outcome from reading an absent error or reply; the
    // mismatch is already reported above and the remaining heads still run.
    if (!whole && !got) {
      EXPECT_TRUE(got.error().is(ErrorKind::dropped)) << got.error().to_string();
    }
    if (whole && got) {
      EXPECT_EQ(got->status, 200) << raw;
    }
  }

  // A host that stops sending: the time limit, or the tick's verdict on the silence.
  FakeDownloadServer stalling(std::string(1000, 's'),
                              json::array({{{"mode", "serve"}, {"stall_after", 10}}}));
  WebLimits timed = capped(5000, true);
  // Replaces the 30 seconds set by capped, so the stall ends in libcurl's own timeout.
  timed.total_timeout = 300ms;
  auto late = web_request("GET", stalling.url(), {}, {}, std::move(timed));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(ErrorKind::timed_out)) << late.error().to_string();

  WebLimits watched = capped(5000, true);
  // The silence is counted from the last chunk and judged only when libcurl calls back, about once
  // a second. The stop can therefore come well after 200 ms, yet far inside the 30 second limit
  // that would give timed_out instead.
  watched.tick = [](std::chrono::steady_clock::duration quiet) { return quiet < 200ms; };
  auto quiet = web_request("GET", stalling.url(), {}, {}, std::move(watched));
  ASSERT_FALSE(quiet);
  EXPECT_TRUE(quiet.error().is(ErrorKind::cancelled)) << quiet.error().to_string();

  // start allows only http and https, so libcurl refuses the scheme without opening the file, and
  // its message names it.
  auto other_scheme = web_request("GET", "file:///etc/passwd", {}, {}, capped(10, true));
  ASSERT_FALSE(other_scheme);
  EXPECT_THAT(other_scheme.error().to_string(), HasSubstr("file"));
}

// One reading of an error status for every caller (the service's own and the sign-in service's).
TEST(WebRequest, ErrorStatusesReadAsKinds) {
  // 502 and 504 stand on both sides of 503 to show that it alone leaves the server_error range
  // here.
  const std::vector<std::pair<long, ErrorKind>> cases = {
      {400, ErrorKind::invalid_input}, {401, ErrorKind::invalid_input}, {404, ErrorKind::not_found},
      {429, ErrorKind::rate_limited},  {500, ErrorKind::server_error},  {502, ErrorKind::server_error},
      {503, ErrorKind::unavailable},   {504, ErrorKind::server_error},
  };
  for (const auto& [status, kind] : cases) EXPECT_EQ(kind_of_http_status(status), kind) << status;
}

// Several requests at once each come back under their own index.
TEST(WebClient, RequestsInFlightComeBackByIndex) {
  FakeDownloadServer server(std::string(5000, 'q'), json::array({{{"mode", "serve"}}}));
  std::vector<WebRequest> requests(5);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    requests[i].url = server.url("/f" + std::to_string(i));
    // Each request gets its own cap, from 100 to 500 bytes, so the size of a body tells which
    // request it belongs to.
    requests[i].limits = capped(100 * (i + 1), false);
  }
  WebClient client;
  std::vector<std::size_t> sizes(requests.size());
  // With three slots for five requests, the last two start only as others finish. The callback
  // runs on this thread, so sizes needs no lock. A failed ASSERT leaves just the lambda, and the
  // zero left in sizes then fails the comparison below.
  client.request_all(requests, 3, [&](std::size_t i, Result<WebReply> got) {
    ASSERT_TRUE(got) << got.error().to_string();
    sizes[i] = got->body.size();
  });
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 200, 300, 400, 500}));
}

}  // namespace
}  // namespace tavrin::utils
