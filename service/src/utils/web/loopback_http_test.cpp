// POSTs to the service's own routes, against a stand-in server on the loopback host.
#include "utils/web/loopback_http.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/canned_http_server.h"
#include "testing/fake_download_server.h"

namespace tavrin::utils {
namespace {

// Covers three outcomes: an error status that still counts as a reply, a connection that fails,
// and an address turned away before any connection is tried.
TEST(BlockingPostText, AnyStatusIsAnAnswerAndNoAnswerIsTheMessage) {
  testing::FakeDownloadServer server("", nlohmann::json::array({{{"mode", "status"}, {"status", 500}}}));
  auto reply = blocking_post_text(server.url("/vault-sync/now"));
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->body, "no");
  const auto asked = server.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["method"], "POST");
  EXPECT_EQ(asked[0]["path"], "/vault-sync/now");

  // Nothing is expected to listen on port 9. Only the start and end of the message are compared,
  // because the cause between them is the transport's own text.
  auto closed = blocking_post_text("http://127.0.0.1:9/vault-sync/now");
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().to_string().starts_with(
      "The app is not answering at http://127.0.0.1:9/vault-sync/now: "))
      << closed.error().to_string();
  EXPECT_TRUE(closed.error().to_string().ends_with(". Is it running?"));

  auto elsewhere = blocking_post_text("http://192.0.2.1:80/vault-sync/now");
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().to_string(),
            "The app is not answering at http://192.0.2.1:80/vault-sync/now: not an address on this machine. "
            "Is it running?");
}

// A target or header that would split the request is refused before anything is sent: a CR LF
// in a target would start a second request carrying the first one's headers, a token among them.
TEST(LoopbackSend, ARequestThatWouldSplitIsNeverSent) {
  tavrin::testing::CannedHttpServer server({{200, R"({"ok":true})"}});
  // `what` labels a failing case. The target with a NUL gives its length, 4, because a string made
  // from the bare literal would end after "/x".
  struct Case {
    const char* what;
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {"CR LF in the target", "GET", "/review/requests HTTP/1.1\r\nHost: x\r\n\r\nPOST /claude/sign-out", {}},
      {"LF alone", "GET", "/x\nPOST /y", {}},
      {"a space", "GET", "/x y", {}},
      {"a NUL", "GET", std::string("/x\0y", 4), {}},
      {"a byte past ASCII", "GET", "/caf\xc3\xa9", {}},
      {"no target", "GET", "", {}},
      {"a method with a space", "GET /x", "/y", {}},
      {"a header value with CR LF", "GET", "/x", {{"X-Note", "a\r\nX-Other: b"}}},
      {"a header name with a colon", "GET", "/x", {{"X-A: b", "c"}}},
  };
  for (const auto& c : cases) {
    LoopbackRequest request;
    request.method = c.method;
    request.target = c.target;
    request.headers = c.headers;
    // A case that did get sent would end after 5 s at the latest, not after the default 30 s.
    request.limit = std::chrono::seconds(5);
    auto reply = loopback_send(server.port(), request);
    ASSERT_FALSE(reply) << c.what;
    // The kind tells a request refused for its own content from a transport failure, which would
    // read as refused, dropped or timed_out.
    EXPECT_EQ(reply.error().kind(), ErrorKind::invalid_input) << c.what;
  }
  // Looked at after all nine cases, so one request that slipped through is enough to fail here.
  EXPECT_TRUE(server.requests().empty());

  LoopbackRequest fine;
  fine.method = "GET";
  // The space refused in its raw form above is accepted as "%20", and the server must see it still
  // encoded: the target is neither decoded nor encoded a second time.
  fine.target = "/review/requests?name=a%20b";
  fine.limit = std::chrono::seconds(5);
  auto reply = loopback_send(server.port(), fine);
  ASSERT_TRUE(reply) << reply.error().to_string();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/review/requests?name=a%20b");
}

// The check after the connection stands decides whether anything is sent at all.
TEST(LoopbackSend, SendsNothingWhenTheCheckBeforeSendingFails) {
  testing::FakeDownloadServer server("", nlohmann::json::array({{{"mode", "status"}, {"status", 200}}}));
  LoopbackRequest request{"GET", "/status", std::nullopt, {{"X-Secret", "s"}}, std::chrono::seconds(5)};
  int checks = 0;
  // The count shows that the check runs once for each send, and the kind and text given here must
  // reach the caller unaltered.
  request.before_send = [&checks]() -> Result<> {
    ++checks;
    return fail(ErrorKind::refused, "the listener changed");
  };
  auto refused = loopback_send(server.port(), request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::refused);
  EXPECT_EQ(refused.error().to_string(), "the listener changed");
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(server.requests().empty());

  // The same request goes out again with a check that passes. The server then holds one request,
  // which can only be this one, as the list was empty before.
  request.before_send = [&checks]() -> Result<> {
    ++checks;
    return {};
  };
  auto sent = loopback_send(server.port(), request);
  ASSERT_TRUE(sent) << sent.error().to_string();
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace tavrin::utils
