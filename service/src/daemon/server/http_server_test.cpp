// The server against real loopback connections.
#include "daemon/server/http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <poll.h>

#include "daemon/server/api_reply.h"
#include "daemon/server/event_stream.h"
#include "daemon/server/json_body.h"
#include "daemon/server/query_records.h"
#include "daemon/server/query_string.h"
#include "daemon/state.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;
using tavrin::testing::http_request;

namespace tavrin::daemon::server {
namespace {

// The body that POST /notes takes; BodyRefusals leaves `title` out to get the missing-field
// refusal.
struct NoteBody {
  std::string title;
  std::uint32_t words = 0;
};
// Lists the fields for the codec. The strings given to field() are the JSON keys, and they are
// also what a refusal quotes, as in "missing field `title`".
template <class V>
void describe(V& v, NoteBody& r) {
  v.record("NoteBody");
  v(codec::field("title", r.title));
  v(codec::field("words", r.words));
}

// Its answer is compared byte for byte as {"ok":true,"stalled":false}: api_ok adds "ok", and the
// keys come out sorted. It never looks at the request, so POST /body can use it too.
asio::awaitable<HttpResponse> health(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return api_ok({{"stalled", false}});
}

asio::awaitable<HttpResponse> note(std::shared_ptr<DaemonState>, HttpRequest req) {
  auto body = read_json_body<NoteBody>(req);
  // The error of read_json_body is already a whole HttpResponse (400, 415 or 422), so it goes out
  // as it is.
  if (!body) co_return std::move(body.error());
  co_return api_ok({{"title", body->title}, {"words", body->words}});
}

asio::awaitable<HttpResponse> upload(std::shared_ptr<DaemonState>, HttpRequest req) {
  // Only the size is returned, which is enough to show that a large body reached the handler
  // whole.
  co_return api_ok({{"bytes", req.body.size()}});
}

asio::awaitable<HttpResponse> logs(std::shared_ptr<DaemonState>, HttpRequest req) {
  auto query = read_query<LogsQuery>(req.query);
  if (!query) co_return text_response(400, query_refusal_text(query.error()));
  // 200 stands in when the query has no `lines`; a value that is not a number has already been
  // refused with 400 above.
  co_return api_ok({{"lines", query->lines.value_or(200)}});
}

// A reply written in pieces that ends by itself, as a long listing is.
asio::awaitable<HttpResponse> listing(std::shared_ptr<DaemonState>, HttpRequest) {
  HttpResponse r = text_response(200, "");
  // Without this the reply would count as an event stream and be refused with 503 once the
  // streams' places are taken.
  r.stream_ends_by_itself = true;
  // The lambda captures nothing, so the coroutine does not depend on how long the function object
  // lives.
  r.stream = [](BodyStream& out) -> asio::awaitable<void> {
    // write_bytes takes a view, so the text must outlive the awaited write; as a local it stays in
    // the coroutine frame until then.
    const std::string kept = "one,";
    co_await out.write_bytes(kept);
    co_await out.write("two,");
    co_await out.write("three");
  };
  co_return r;
}

asio::awaitable<HttpResponse> photo(std::shared_ptr<DaemonState>, HttpRequest req) {
  // The capture arrives percent-decoded: /photos/a%20b answers "photo a b".
  co_return text_response(200, "photo " + req.captures["uuid"]);
}

// One server with default options on a port of its own for each test. Members are destroyed in
// reverse order, so the runtime ends before the folder override, and the override before the
// temporary directory.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // folders_ is built before SetUp runs, so the state is created while the test folders are in
    // force.
    state_ = daemon_state_new();
    auto router = std::make_shared<Router>();
    router->get("/health", open_to_rounds("a test route"), health);
    router->post("/notes", open_to_rounds("a test route"), note);
    // 512 MiB, far above the default limit, so that the same 3 MiB body passes here and is refused
    // by /notes.
    router->post("/upload", open_to_rounds("a test route"), upload, RouteOptions{512u * 1024 * 1024});
    router->get("/logs", open_to_rounds("a test route"), logs);
    router->get("/photos/:uuid", open_to_rounds("a test route"), photo,
                RouteOptions{kDefaultBodyLimit, true});
    // A ping every 200 ms fits several times into the 2 s wait for the first one and twice into
    // the 500 ms of silence later.
    router->get("/progress", open_to_rounds("a test route"), progress_handler(200ms));
    // Port 0 lets the system pick a free port, so tests running side by side do not collide; the
    // real number comes back in `served`.
    auto served = serve_router(rt_.io(), router, state_, 0);
    ASSERT_TRUE(served) << served.error().to_string();
    port_ = served->port;
    task_ = served->task;
  }
  void TearDown() override { task_->abort(); }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(scratch_.path(), scratch_.path())};
  utils::Runtime rt_{4};
  std::shared_ptr<DaemonState> state_;
  std::uint16_t port_ = 0;
  std::shared_ptr<ServerTask> task_;
};

TEST_F(ServerTest, UnknownPathsWrongMethodsAndHead) {
  // Paths are matched exactly: a trailing slash makes /health/ an unknown path, not another
  // spelling of /health.
  auto slash = http_request(port_, "GET", "/health/");
  EXPECT_EQ(slash.status, 404u);
  EXPECT_EQ(slash.body, "");

  auto post = http_request(port_, "POST", "/health", "{}", {{"Content-Type", "application/json"}});
  EXPECT_EQ(post.status, 405u);
  // Only GET was registered, yet HEAD is listed as well because the GET route serves it.
  EXPECT_EQ(post.headers["allow"], "GET,HEAD");
  EXPECT_EQ(post.body, "");

  auto get = http_request(port_, "GET", "/health");
  EXPECT_EQ(get.status, 200u);
  EXPECT_EQ(get.headers["content-type"], "application/json");
  EXPECT_EQ(get.body, R"({"ok":true,"stalled":false})");

  auto head = http_request(port_, "HEAD", "/health");
  EXPECT_EQ(head.status, 200u);
  // HEAD must announce the length that GET would send, although no body follows.
  EXPECT_EQ(head.headers["content-length"], std::to_string(get.body.size()));
  EXPECT_EQ(head.body, "");

  EXPECT_EQ(http_request(port_, "GET", "/photos/a%20b").body, "photo a b");
}

TEST_F(ServerTest, BodyRefusals) {
  const std::string json = "application/json";
  struct Case {
    std::string body;
    // With nullopt no Content-Type header is sent at all, which is the 415 case.
    std::optional<std::string> type;
    unsigned status;
    std::string text;
  };
  // The columns in the refusals count characters from 1. The cut-off text {"title": is 9 long, so
  // the parser runs out at column 9; {"words":3} is 11 long, and the missing field is noticed at
  // its closing brace, column 11.
  const std::vector<Case> cases = {
      {R"({"title":"a","words":3})", json, 200, R"({"ok":true,"title":"a","words":3})"},
      {R"({"title":"a","words":3})", std::nullopt, 415,
       "Expected request with `Content-Type: application/json`"},
      {R"({"title":)", json, 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 9"},
      {R"({"words":3})", json, 422,
       "Failed to deserialize the JSON body into the target type: missing field `title` at line 1 column 11"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.type) headers.emplace_back("Content-Type", *c.type);
    auto r = http_request(port_, "POST", "/notes", c.body, headers);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.text) << c.body;
  }
  auto query = http_request(port_, "GET", "/logs?lines=abc");
  EXPECT_EQ(query.status, 400u);
  EXPECT_EQ(query.body, "Failed to deserialize query string: invalid digit found in string");
  // %2B decodes to a plus sign, so the value read is "+40", which is accepted as 40. A bare + in a
  // query often stands for a space, hence the escape.
  EXPECT_EQ(http_request(port_, "GET", "/logs?lines=%2B40").body, R"({"lines":40,"ok":true})");
}

TEST_F(ServerTest, BodyLimitsPerRoute) {
  // 3 * 1024 * 1024 = 3145728 bytes, the number /upload must report below.
  std::string big(3 * 1024 * 1024, 'x');
  // The body is not JSON either, so 413 rather than 400 shows that the limit is applied before the
  // body is parsed.
  auto refused = http_request(port_, "POST", "/notes", big, {{"Content-Type", "application/json"}});
  EXPECT_EQ(refused.status, 413u);
  EXPECT_EQ(refused.body, "Failed to buffer the request body: length limit exceeded");
  auto read = http_request(port_, "POST", "/upload", big);
  EXPECT_EQ(read.status, 200u);
  EXPECT_EQ(read.body, R"({"bytes":3145728,"ok":true})");
}

TEST_F(ServerTest, ForeignHostAndOriginAreRefused) {
  // The port is the right one, so it is the host name alone that gets the request refused.
  EXPECT_EQ(
      http_request(port_, "GET", "/health", {}, {{"Host", "evil.example:" + std::to_string(port_)}}).status,
      403u);
  EXPECT_EQ(
      http_request(port_, "GET", "/health", {}, {{"Host", "localhost:" + std::to_string(port_)}}).status,
      200u);
  EXPECT_EQ(http_request(port_, "GET", "/health", {}, {{"Origin", "https://evil.example"}}).status, 403u);
  // The same origin is sent to two routes: only the one registered with the extra option lets it
  // in.
  EXPECT_EQ(http_request(port_, "GET", "/photos/x", {}, {{"Origin", "app://obsidian.md"}}).status, 200u);
  EXPECT_EQ(http_request(port_, "GET", "/health", {}, {{"Origin", "app://obsidian.md"}}).status, 403u);
}

// Reads from a raw connection until `want` has arrived or the time is up.
std::string read_until(asio::ip::tcp::socket& socket, std::string& seen, const std::string& want,
                       std::chrono::milliseconds limit) {
  // The limit covers the whole call, not each read: a peer that sends a byte now and then cannot
  // stretch it.
  auto deadline = std::chrono::steady_clock::now() + limit;
  // `seen` is kept by the caller and only grows. Text that arrived in an earlier call is found at
  // once without reading, and bytes past `want` are not lost.
  while (seen.find(want) == std::string::npos) {
    // Waits for bytes on the socket itself, never longer than what is left of the limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // poll takes a negative timeout as "wait for ever", so a deadline already passed must end the
    // loop here.
    if (left.count() <= 0) break;
    pollfd ready{socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    boost::system::error_code ec;
    size_t n = socket.read_some(asio::buffer(buf), ec);
    // poll also reports a closed connection as readable; the read then fails, and what arrived
    // before the close is still returned.
    if (ec) break;
    seen.append(buf, n);
  }
  return seen;
}

TEST_F(ServerTest, EventStreamPingsAndRelaysEventsInOrder) {
  // Nobody listens yet, so this event must not turn up in the stream later; the last check on the
  // events looks for its name.
  state_->emitter->emit("before-anyone-listens", nlohmann::json::object());
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port_});
  std::string request = "GET /progress HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  std::string seen;
  // The first ping shows that the stream is running. Events emitted earlier could be missed, as
  // the one above is.
  read_until(socket, seen, ": ping\n\n", 2s);
  ASSERT_THAT(seen, HasSubstr(": ping\n\n")) << seen;
  EXPECT_THAT(seen, HasSubstr("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(seen, HasSubstr("Content-Type: text/event-stream\r\n"));
  EXPECT_THAT(seen, HasSubstr("Cache-Control: no-cache\r\n"));

  for (int i = 0; i < 3; ++i) state_->emitter->emit("asset-status-updated", {{"n", i}});
  state_->emitter->emit("daemon-workers-starting", nlohmann::json::object());
  const std::string last =
      "event: daemon-workers-starting\ndata: {\"event\":\"daemon-workers-starting\",\"payload\":{}}\n\n";
  // Waiting for the last event is enough: if the order is kept, the three before it have arrived
  // by then.
  read_until(socket, seen, last, 2s);
  size_t p0 = seen.find("data: {\"event\":\"asset-status-updated\",\"payload\":{\"n\":0}}\n\n");
  size_t p1 = seen.find("{\"n\":1}");
  size_t p2 = seen.find("{\"n\":2}");
  size_t p3 = seen.find(last);
  ASSERT_NE(p3, std::string::npos) << seen;
  // find gives npos, the largest size_t, for a missing event. Since p3 was found, a missing p0, p1
  // or p2 breaks one of these comparisons, so this checks presence as well as order.
  EXPECT_TRUE(p0 < p1 && p1 < p2 && p2 < p3) << seen;
  EXPECT_THAT(seen, Not(HasSubstr("before-anyone-listens")));

  // Silence again: another ping follows the events.
  size_t after = seen.size();
  read_until(socket, seen, std::string("\x01"), 500ms);  // never arrives: read for the whole time
  EXPECT_NE(seen.find(": ping\n\n", after), std::string::npos);
}

// A raw client connection that has sent `text` and keeps the connection open.
struct RawClient {
  // Declared before the socket, which is built on it. It is never run: every call on the socket is
  // synchronous.
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  RawClient(std::uint16_t port, const std::string& text) {
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    if (!text.empty()) asio::write(socket, asio::buffer(text));
  }
  // True once the server has closed the connection (within `limit`).
  bool closed_by_server(std::chrono::milliseconds limit) {
    std::string seen;
    // The text never arrives, so this drains whatever the server sends until it closes or the
    // limit ends. An answer for false therefore takes the whole limit.
    read_until(socket, seen, std::string("\x01never"), limit);
    char c;
    boost::system::error_code ec;
    // On a connection still open a blocking read would hang; this way it fails with would_block,
    // which counts as not closed.
    socket.non_blocking(true);
    socket.read_some(asio::buffer(&c, 1), ec);
    // A server that closes with unread bytes from the client causes a reset instead of a clean
    // end, so both count as closed.
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }
};

// The Host check reads the head as sent: a second Host header, or none on HTTP/1.1, is a 400
// before any route runs; HTTP/1.0 may leave it out.
TEST_F(ServerTest, OneHostHeaderOrABadRequest) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GET /health HTTP/1.1\r\n" + host + host + "Connection: close\r\n\r\n", "HTTP/1.1 400"},
      {"GET /health HTTP/1.1\r\n" + host + "Host: evil.example\r\nConnection: close\r\n\r\n", "HTTP/1.1 400"},
      {"GET /health HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 400"},
      {"GET /health HTTP/1.0\r\n\r\n", "HTTP/1.0 200"},
      {"GET /health HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", "HTTP/1.1 200"},
  };
  for (const auto& [request, status] : cases) {
    RawClient client(port_, request);
    std::string seen;
    read_until(client.socket, seen, "\r\n\r\n", 10s);
    // The status line repeats the client's version, so the HTTP/1.0 case expects "HTTP/1.0 200".
    EXPECT_TRUE(seen.starts_with(status)) << request << " -> " << seen;
  }
}

// Unlike ServerTest, nothing is served until the test calls start() with its own limits, at most
// once per test.
class LimitedServerTest : public ::testing::Test {
 protected:
  void start(ServerOptions options) {
    auto router = std::make_shared<Router>();
    router->get("/health", open_to_rounds("a test route"), health);
    // With a ping only every hour the streams stay silent during a test, so a client that has gone
    // must be noticed without a ping failing to be written.
    router->get("/progress", open_to_rounds("a test route"), progress_handler(1h));
    // The handler ignores the body; the route is there so that the server has a declared body to
    // wait for.
    router->post("/body", open_to_rounds("a test route"), health);
    router->get("/listing", open_to_rounds("a test route"), listing);
    auto served = serve_router(rt_.io(), router, state_, 0, std::move(options));
    ASSERT_TRUE(served) << served.error().to_string();
    port_ = served->port;
    task_ = served->task;
  }
  void TearDown() override {
    // The pointer is still null when start() was not called or the server could not be bound.
    if (task_) task_->abort();
  }
  // Waits until the bus has exactly `n` listeners; false after `limit`.
  bool listeners_become(std::size_t n, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Listeners come and go on the runtime's threads, so the count is polled rather than read
    // once.
    while (daemon_event_receiver_count(*state_) != n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  std::string head(const std::string& path) {
    // There is no Connection header, and HTTP/1.1 keeps a connection open by default, so the
    // server may not close it right after the answer.
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(scratch_.path(), scratch_.path())};
  utils::Runtime rt_{2};
  std::shared_ptr<DaemonState> state_ = daemon_state_new();
  std::uint16_t port_ = 0;
  std::shared_ptr<ServerTask> task_;
};

// Clients that open a connection and send a request head slowly, or nothing, must not keep
// others out: at the cap the one that waited longest for its head goes.
TEST_F(LimitedServerTest, SlowClientsAtTheCapMakeRoomForNewOnes) {
  ServerOptions options;
  // 24 slow clients for 8 places: at least 16 of them have to go before the ordinary requests are
  // even sent.
  options.max_connections = 8;
  start(options);
  std::vector<std::unique_ptr<RawClient>> slow;
  // Even numbers send nothing and odd ones half a head. So the first client, 0, is a silent one
  // and the last, 23, is stuck in the middle of its Host header.
  for (int i = 0; i < 24; ++i)
    slow.push_back(std::make_unique<RawClient>(port_, i % 2 ? "GET /health HTTP/1.1\r\nHost: 127" : ""));
  for (int round = 0; round < 3; ++round) EXPECT_EQ(http_request(port_, "GET", "/health").status, 200u);
  // The first comers were closed to make room; the latest are still open.
  EXPECT_TRUE(slow.front()->closed_by_server(5s));
  EXPECT_FALSE(slow.back()->closed_by_server(50ms));
}

TEST_F(LimitedServerTest, IdleAndHalfSentHeadsAreClosedInTime) {
  ServerOptions options;
  options.idle_limit = 300ms;
  options.head_read_limit = 300ms;
  start(options);
  // The silent client runs into idle_limit and the half-sent head into head_read_limit; both are
  // 300 ms, and the 10 s waits only leave room for a slow machine.
  RawClient silent(port_, "");
  RawClient half(port_, "GET /health HTTP/1.1\r\nHost: 1");
  RawClient kept(port_, head("/health"));
  EXPECT_TRUE(silent.closed_by_server(10s));
  EXPECT_TRUE(half.closed_by_server(10s));
  // A kept-alive connection is answered, then closed once idle for the limit.
  std::string seen;
  read_until(kept.socket, seen, R"({"ok":true,"stalled":false})", 10s);
  EXPECT_THAT(seen, HasSubstr("HTTP/1.1 200 OK")) << seen;
  EXPECT_TRUE(kept.closed_by_server(10s));
}

// Event streams are busy, not waiting: they are never closed to make room. They have places of
// their own, so ordinary requests are always served; a stream past those is refused, and one
// whose client closes frees its place (and its bus listener) at once.
TEST_F(LimitedServerTest, StreamsHaveTheirOwnCapAndFreeTheirPlaceWhenTheClientCloses) {
  ServerOptions options;
  options.max_connections = 8;
  options.max_event_streams = 3;
  start(options);
  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(std::make_unique<RawClient>(port_, head("/progress")));
    // A stream holds its place once its head is written: a listener on the bus alone does not yet.
    std::string answer;
    // The blank line ends the response head, so a stream counted here has really been accepted,
    // not refused with 503.
    read_until(streams.back()->socket, answer, std::string("\r\n\r\n"), 30s);
    ASSERT_THAT(answer, HasSubstr("200 OK")) << answer;
  }
  ASSERT_TRUE(listeners_become(3, 10s));
  auto refused = http_request(port_, "GET", "/progress");
  EXPECT_EQ(refused.status, 503u);
  EXPECT_EQ(refused.body, "Too many event streams are open (at most 3)");
  // The streams hold 3 of the 8 connections, and the refused one gives its own back, so ordinary
  // requests still find room.
  for (int round = 0; round < 3; ++round) EXPECT_EQ(http_request(port_, "GET", "/health").status, 200u);

  streams.back()->socket.close();
  ASSERT_TRUE(listeners_become(2, 10s)) << "a closed stream still counts as a listener";
  // Its place is given back as its connection ends, right after.
  std::string answer;
  // The listener goes slightly before the place is given back, so a new stream may still get 503
  // for a moment. Each try opens a fresh connection and drops the previous one, until one is
  // accepted or 10 s are over.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       answer.find("200 OK") == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
    streams.back() = std::make_unique<RawClient>(port_, head("/progress"));
    answer.clear();
    read_until(streams.back()->socket, answer, std::string("\r\n\r\n"), 10s);
  }
  EXPECT_THAT(answer, HasSubstr("200 OK")) << answer;
  EXPECT_TRUE(listeners_become(3, 10s));
  // The two streams opened first must have stayed open through the refusal and the replacement.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(streams[i]->closed_by_server(50ms));
}

// A reply written in pieces is not an event stream: it takes no stream's place and is answered
// while the streams' places are all taken; an HTTP/1.0 client gets it unchunked, ended by the
// connection's close.
TEST_F(LimitedServerTest, AReplyWrittenInPiecesTakesNoStreamsPlace) {
  ServerOptions options;
  options.max_connections = 8;
  options.max_event_streams = 1;
  start(options);
  RawClient stream(port_, head("/progress"));
  ASSERT_TRUE(listeners_become(1, 10s));
  EXPECT_EQ(http_request(port_, "GET", "/progress").status, 503u);
  // More rounds than there are stream places, so a listing that took a place and kept it would
  // show up.
  for (int i = 0; i < 3; ++i) {
    auto reply = http_request(port_, "GET", "/listing");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "one,two,three");
  }
  RawClient old(port_, "GET /listing HTTP/1.0\r\n\r\n");
  std::string seen;
  read_until(old.socket, seen, "three", 10s);
  EXPECT_TRUE(seen.starts_with("HTTP/1.0 200")) << seen;
  // The text follows the blank line directly: with chunked encoding there would be size lines
  // between the pieces.
  EXPECT_TRUE(seen.ends_with("\r\n\r\none,two,three")) << seen;
  // Without a length or chunks the close is the only sign that the body is complete.
  EXPECT_TRUE(old.closed_by_server(10s));
  auto head_only = http_request(port_, "HEAD", "/listing");
  EXPECT_EQ(head_only.status, 200u);
  EXPECT_EQ(head_only.body, "");
}

// Many streams and clients that declare a body and then send it a byte at a time leave /health
// answering: the bodies are bounded in time and, at the cap, make room like slow heads.
TEST_F(LimitedServerTest, SlowBodiesAndManyStreamsLeaveHealthAnswering) {
  ServerOptions options;
  // max_event_streams stays 0, which means a quarter of the connections: 16 / 4 = 4 of the 40
  // streams below can be open at once.
  options.max_connections = 16;
  options.body_read_limit = 300ms;
  start(options);
  // Declares 1000 bytes but sends only n of them, at most 39 below, so the body is never complete.
  auto slow_post = [&](int n) {
    return "POST /body HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nContent-Length: 1000\r\n\r\n" + std::string(static_cast<std::size_t>(n), 'x');
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 40; ++i) clients.push_back(std::make_unique<RawClient>(port_, head("/progress")));
  for (int i = 0; i < 40; ++i) clients.push_back(std::make_unique<RawClient>(port_, slow_post(i)));
  for (int round = 0; round < 3; ++round) EXPECT_EQ(http_request(port_, "GET", "/health").status, 200u);
  // The last body sender is answered or closed within the limit, not held for ever.
  EXPECT_TRUE(clients.back()->closed_by_server(10s));
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  // There is no such line where /proc is absent.
  return -1;
}

// `connections` keep-alive clients each send `requests` GETs one after another.
int hammer(std::uint16_t port, int connections, int requests) {
  asio::io_context io;
  // Two threads run the clients, so the count has to be atomic.
  std::atomic<int> ok{0};
  // Captures by reference: the locals stay valid because both run() calls return only when no
  // client has work left, and the function waits for both.
  auto client = [&]() -> asio::awaitable<void> {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    co_await stream.async_connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                                  asio::use_awaitable);
    // Kept for the whole connection, because a read may take in bytes beyond the current response.
    beast::flat_buffer buffer;
    for (int i = 0; i < requests; ++i) {
      http::request<http::empty_body> req{http::verb::get, "/health", 11};
      req.set(http::field::host, "127.0.0.1");
      co_await http::async_write(stream, req, asio::use_awaitable);
      http::response<http::string_body> res;
      co_await http::async_read(stream, buffer, res, asio::use_awaitable);
      // An answer that would close the connection does not count, so the total also proves that
      // keep-alive held throughout.
      if (res.result_int() == 200 && res.keep_alive()) ++ok;
    }
  };
  // Detached, a client that throws ends quietly; its missing requests then show as a count that is
  // too low.
  for (int c = 0; c < connections; ++c) asio::co_spawn(io, client(), asio::detached);
  // The calling thread and this one share the io_context, so the clients really run in parallel.
  std::thread helper([&] { io.run(); });
  io.run();
  helper.join();
  return ok.load();
}

TEST_F(ServerTest, HundredKeepAliveConnectionsLoseNothingAndMemoryStaysFlat) {
  ASSERT_EQ(hammer(port_, 100, 50), 100 * 50);  // warm-up: pools and arenas settle
  long before = resident_kib();
  // Three rounds of 100 * 200 make 60000 requests between the two measurements.
  for (int round = 0; round < 3; ++round) ASSERT_EQ(hammer(port_, 100, 200), 100 * 200);
  long after = resident_kib();
  // 8 MiB over 60000 requests is about 140 bytes each, so a steady leak larger than that fails.
  // The clients run in this same process, so their memory is counted too.
  EXPECT_LT(after - before, 8 * 1024)
      << "resident memory grew from " << before << " KiB to " << after << " KiB";
}

}  // namespace
}  // namespace tavrin::daemon::server
