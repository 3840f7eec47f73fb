/*
 * Checks the MCP pieces from the bottom up: how a tool route reads arguments and starts its
 * handler, how the pipe and line reader move bytes, then whole connections driven by raw JSON-RPC
 * lines. Most connection tests use a helper that keeps the client end of an in-memory pipe and
 * gives the other end to a server task. The test body blocks on each send and read while handlers
 * run on the runtime, so state they share is atomic or under a mutex. Replies come as calls
 * finish, so tests either hold handlers back to fix the order or compare without it.
 */
#include "mcp/mcp_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

#include "codec/describe.h"
#include "mcp/duplex_pipe.h"
#include "mcp/extract_tool_params.h"
#include "utils/async/block_on.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/notify.h"
#include "utils/async/runtime.h"

namespace tavrin::mcp {
namespace {

using boost::asio::awaitable;

// The two fields cover both cases of reading: an absent `name` is an error, while an absent
// `limit` leaves the optional empty.
struct NamedParams {
  std::string name;
  std::optional<std::uint32_t> limit;
};

// The names given here are the JSON keys, and they also appear in error texts such as "missing
// field `name`", which the tests below compare word for word.
template <class V>
void describe(V& v, NamedParams& r) {
  v.record("NamedParams");
  v(codec::field("name", r.name));
  v(codec::field("limit", r.limit));
}

CallToolResult one_text(std::string text) {
  CallToolResult r;
  r.content.push_back({{"type", "text"}, {"text", std::move(text)}});
  return r;
}

// Counts handler tasks made and handler bodies run, to show what a route does before it returns.
struct HandlerCounts {
  // Raised when the handler is called, before its task is awaited.
  std::atomic<int> made{0};
  // Raised inside the coroutine body, so it stays behind `made` until the task is awaited.
  std::atomic<int> ran{0};
};

// `outcome` is taken by value so the coroutine frame owns it until the body runs. `counts` is a
// reference and must outlive the task. An awaitable starts suspended, so the increment happens at
// the first await, not at the call.
awaitable<ToolOutcome> counted_body(HandlerCounts& counts, ToolOutcome outcome) {
  counts.ran++;
  co_return outcome;
}

TEST(ToolRouteTest, ReadsTheRecordFirstAndPassesOutcomesUnchanged) {
  utils::Runtime rt(1);
  HandlerCounts counts;
  McpToolServer server;
  CallToolResult failed = one_text("no");
  failed.is_error = true;
  // This lambda is a plain function that returns a task, not a coroutine, so `made` goes up as
  // soon as the route calls it. The `name` argument picks which outcome comes back.
  RecordHandler<NamedParams> handler = [&](const McpToolServer&, NamedParams p) {
    counts.made++;
    if (p.name == "protocol")
      return counted_body(counts, ProtocolError{kInternalError, "handler's own", std::nullopt});
    if (p.name == "failed") return counted_body(counts, failed);
    return counted_body(counts, one_text(p.name + ":" + std::to_string(p.limit.value_or(0))));
  };
  ToolRoute route = record_route<NamedParams>(&extract_tool_params<NamedParams>, handler);

  // A record that does not read: the -32602 error as it is, and no handler task is made.
  ToolOutcome bad = utils::block_on(rt, route(ToolCall{&server, "t", nlohmann::json{{"limit", "5"}}, {}}));
  // Asserted, not just expected, because `std::get` on the wrong alternative would throw.
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(bad));
  EXPECT_EQ(std::get<ProtocolError>(bad).code, kInvalidParams);
  EXPECT_EQ(std::get<ProtocolError>(bad).message,
            "failed to deserialize parameters: invalid type: string \"5\", expected u32");
  ToolOutcome missing = utils::block_on(rt, route(ToolCall{&server, "t", std::nullopt, {}}));
  EXPECT_EQ(std::get<ProtocolError>(missing).message,
            "failed to deserialize parameters: missing field `name`");
  EXPECT_EQ(counts.made, 0);

  // The route returns with the handler's task made but not run.
  auto task = route(ToolCall{&server, "t", nlohmann::json{{"name", "a"}, {"limit", 3}}, {}});
  EXPECT_EQ(counts.made, 1);
  EXPECT_EQ(counts.ran, 0);
  ToolOutcome ok = utils::block_on(rt, std::move(task));
  EXPECT_EQ(counts.ran, 1);
  // The handler joins name and limit, so {"name":"a","limit":3} gives "a:3", which shows that both
  // fields reached it.
  EXPECT_EQ(call_tool_result_json(std::get<CallToolResult>(ok))["content"][0]["text"], "a:3");

  ToolOutcome theirs =
      utils::block_on(rt, route(ToolCall{&server, "t", nlohmann::json{{"name", "protocol"}}, {}}));
  EXPECT_EQ(std::get<ProtocolError>(theirs).message, "handler's own");
  ToolOutcome marked =
      utils::block_on(rt, route(ToolCall{&server, "t", nlohmann::json{{"name", "failed"}}, {}}));
  // A failed tool result stays a CallToolResult with its flag set; it is not turned into a
  // ProtocolError.
  EXPECT_EQ(std::get<CallToolResult>(marked).is_error, true);
}

TEST(DuplexPipeTest, WriterWaitsWhileFullAndEitherEndClosing) {
  utils::Runtime rt(2);
  // The pipe holds 8 bytes and 100 are sent, so the writer has to wait for the reader many times
  // over.
  auto ends = make_duplex(8);
  std::string sent(100, '\0');
  // The repeating alphabet makes a lost, doubled or misplaced piece show up in the comparison:
  // byte 27 is 'b', for instance.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i % 26);
  // The closure is a temporary that the coroutine still refers to. It lives to the end of this
  // full expression, and `block_on` returns within it, once the coroutine is done.
  auto got = utils::block_on(rt, [&]() -> awaitable<std::string> {
    auto executor = co_await boost::asio::this_coro::executor;
    // The writer has to be a task of its own: awaited here, it would fill the pipe and wait for a
    // reader that had not started yet.
    boost::asio::co_spawn(
        executor,
        [&]() -> awaitable<void> {
          co_await ends.first->write_all(sent);
          ends.first.reset();  // the reader sees the end after the last byte
        },
        boost::asio::detached);
    std::string in;
    // Seven bytes a read against a pipe of eight keeps the reads from lining up with the pipe's
    // size; 100 bytes take at least 15 reads.
    char buf[7];
    for (;;) {
      std::size_t n = co_await ends.second->read_some(buf, sizeof buf);
      if (n == 0) break;
      in.append(buf, n);
    }
    co_return in;
  }());
  EXPECT_EQ(got, sent);
  // Writing to an end whose reader is gone fails.
  auto pair = make_duplex(8);
  pair.second.reset();
  // The failure comes back as `false`, so a writer learns of a gone reader from the return value.
  EXPECT_FALSE(utils::block_on(rt, pair.first->write_all("x")));
}

TEST(LineReaderTest, SplitsLinesAndSkipsOverlongOnes) {
  utils::Runtime rt(1);
  auto ends = make_duplex();
  std::vector<std::pair<LineReader::Status, std::string>> seen;
  utils::block_on(rt, [&]() -> awaitable<void> {
    // All 82 bytes are written before the reader exists, so this only finishes because the default
    // pipe can hold them. A longer input would need a separate writer task, as in the test above.
    co_await ends.first->write_all("one\r\n" + std::string(40, 'x') + "\ntwo\n\n" + std::string(25, 'y') +
                                   "z\nlast");
    ends.first.reset();
    // With a limit of 20, the lines of 40 and 26 characters are both too long.
    LineReader reader(*ends.second, 20);
    for (;;) {
      auto next = co_await reader.next();
      seen.emplace_back(next.status, next.text);
      if (next.status == LineReader::Status::end) break;
    }
  }());
  using S = LineReader::Status;
  // The "\r" before a newline is dropped, an empty line still counts as a line, and the last one
  // is delivered without a newline. An overlong line yields one entry with no text, and the line
  // after it is read whole.
  std::vector<std::pair<S, std::string>> want = {{S::line, "one"}, {S::too_long, ""}, {S::line, "two"},
                                                 {S::line, ""},    {S::too_long, ""}, {S::line, "last"},
                                                 {S::end, ""}};
  EXPECT_EQ(seen, want);
}

// A connection over the duplex: the test writes raw lines to it and reads its lines back.
struct DuplexServer {
  // Members are destroyed in reverse order: the reader first, as it refers to `*client`, then the
  // client end, which closes the server's input, and the runtime last, as the server task runs on
  // it.
  utils::Runtime rt{3};
  std::unique_ptr<DuplexEnd> client;
  std::unique_ptr<LineReader> lines;

  explicit DuplexServer(std::shared_ptr<McpToolServer> server) {
    auto ends = make_duplex();
    client = std::move(ends.first);
    lines = std::make_unique<LineReader>(*client, kMaxMessageBytes);
    // The server end moves into the coroutine, which owns it from then on. Nothing waits for the
    // detached task, so it ends by seeing the client end close.
    boost::asio::co_spawn(rt.io(), serve_mcp_owned(std::move(server), std::move(ends.second)),
                          boost::asio::detached);
  }
  void send(const std::string& line) { utils::block_on(rt, client->write_all(line + "\n")); }
  // The next line the server writes. A server that stops answering fails the test here rather
  // than hanging it: the read cannot be taken back, so the program ends.
  nlohmann::json next() {
    // A future is used in place of `block_on` because it can be waited on with a time limit.
    auto pending = boost::asio::co_spawn(rt.io(), lines->next(), boost::asio::use_future);
    if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the server wrote nothing within 60 s";
      // `_Exit` runs no destructors and need not flush streams, so the failure message is pushed
      // out first. Skipping destructors matters here, as the unfinished read still uses `lines`
      // and `client`.
      std::fflush(stdout);
      std::_Exit(1);
    }
    auto got = pending.get();
    // The end of the stream or an overlong line becomes a null JSON value, so the caller's
    // comparison fails instead of the parser throwing.
    return got.status == LineReader::Status::line ? nlohmann::json::parse(got.text) : nlohmann::json();
  }
};

std::string call_line(int id, std::string_view tool) {
  return nlohmann::json{
      {"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}}}}
      .dump();
}

// Tool calls that wait on the test: eight run at once, the rest wait their turn while pings are
// still answered, and no more than 64 messages are read before some are answered.
TEST(McpConnectionTest, EightCallsRunAtOnceAndSixtyFourMessagesAreInHand) {
  // Declared before the connection in the test body, so it outlives the handlers that hold a
  // reference to it. `started` only grows, `running` goes up and down, and `most` keeps the
  // highest `running` seen.
  struct Gate {
    std::mutex mu;
    std::condition_variable changed;
    int started = 0;
    int running = 0;
    int most = 0;
    utils::AsyncNotify release;
  } gate;
  auto server = std::make_shared<McpToolServer>();
  add_tool(server->tools, Tool{"hold", "", nlohmann::json::object()},
           [&gate](const McpToolServer&) -> awaitable<ToolOutcome> {
             {
               // The lock ends with this block, before the await: a mutex held across a suspension
               // could be released on another thread and would keep the other handlers out.
               std::lock_guard lock(gate.mu);
               ++gate.started;
               gate.most = std::max(gate.most, ++gate.running);
             }
             gate.changed.notify_all();
             co_await gate.release.notified();
             {
               std::lock_guard lock(gate.mu);
               --gate.running;
             }
             co_return one_text("held");
           });
  DuplexServer s(server);
  s.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  EXPECT_EQ(s.next()["id"], 0);
  // Returns the predicate's final value, so a count not reached in 30 s gives false and fails the
  // caller's assertion. It tests for at least `n`, as more calls may have started by the time it
  // wakes.
  auto wait_started = [&](int n) {
    std::unique_lock lock(gate.mu);
    return gate.changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate.started >= n; });
  };
  for (int i = 1; i <= 20; ++i) s.send(call_line(i, "hold"));
  ASSERT_TRUE(wait_started(8));
  // Twelve calls wait for a turn; a ping behind them is answered all the same.
  s.send(R"({"jsonrpc":"2.0","id":"p1","method":"ping"})");
  EXPECT_EQ(s.next()["id"], "p1");
  {
    // The ping went in behind all 20 calls, so its answer shows the loop had read them; the count
    // must still be 8.
    std::lock_guard lock(gate.mu);
    EXPECT_EQ(gate.started, 8);
  }
  // 70 calls in all: the 65th and later wait unread, and so does the ping after them.
  for (int i = 21; i <= 70; ++i) s.send(call_line(i, "hold"));
  s.send(R"({"jsonrpc":"2.0","id":"p2","method":"ping"})");
  // The ping is message 71, so 71 - 64 = 7 answers must go out before it can be read. One release
  // per turn lets exactly one call finish.
  for (int answered = 1; answered <= 7; ++answered) {
    gate.release.notify_one();
    EXPECT_EQ(s.next()["result"]["content"][0]["text"], "held") << answered;
  }
  // The seventh answer made room for the ping: it is read and answered next.
  EXPECT_EQ(s.next()["id"], "p2");
  // Releases the other 63 calls one by one. Every reply has the same text, so it does not matter
  // which call was let go.
  for (int n = 8; n <= 70; ++n) {
    gate.release.notify_one();
    EXPECT_EQ(s.next()["result"]["content"][0]["text"], "held");
  }
  std::lock_guard lock(gate.mu);
  EXPECT_EQ(gate.most, 8);
  EXPECT_EQ(gate.started, 70);
}

// A body that blocks its thread (an SQL query, a file walk) holds neither the reading loop nor
// the other calls: pings, lists, a bad line and a quick call are answered while it runs, and a
// second slow call runs beside it.
TEST(McpConnectionTest, ABlockingBodyHoldsNothingElse) {
  // One condition variable serves both directions: handlers announce `running` and the test
  // announces `open`. Both sides therefore use `notify_all` and wait on a predicate.
  struct Gate {
    std::mutex mu;
    std::condition_variable changed;
    int running = 0;
    bool open = false;
  } gate;
  auto server = std::make_shared<McpToolServer>();
  add_tool(server->tools, Tool{"slow", "", nlohmann::json::object()},
           [&gate](const McpToolServer&) -> awaitable<ToolOutcome> {
             // There is no `co_await` here: the call gives its value directly, so the coroutine
             // does not suspend while the body waits.
             co_return utils::run_blocking([&] {
               std::unique_lock lock(gate.mu);
               ++gate.running;
               gate.changed.notify_all();
               // Waiting gives up the mutex, which lets the second slow call enter and the test
               // read `running` and set `open`.
               gate.changed.wait(lock, [&] { return gate.open; });
               return ToolOutcome(one_text("slow"));
             });
           });
  add_tool(server->tools, Tool{"quick", "", nlohmann::json::object()},
           [](const McpToolServer&) -> awaitable<ToolOutcome> { co_return one_text("quick"); });
  DuplexServer s(server);
  s.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  EXPECT_EQ(s.next()["id"], 0);
  s.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  auto wait_running = [&](int n) {
    std::unique_lock lock(gate.mu);
    return gate.changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate.running >= n; });
  };
  s.send(call_line(1, "slow"));
  // Waits until the call is inside its body, so the messages that follow are known to meet a
  // blocked handler.
  ASSERT_TRUE(wait_running(1));
  s.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(s.next()["id"], 2);
  s.send(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})");
  EXPECT_EQ(s.next()["result"]["tools"].size(), 2u);
  s.send("{not json");
  EXPECT_EQ(s.next()["error"]["code"], kParseError);
  s.send(call_line(4, "quick"));
  EXPECT_EQ(s.next()["result"]["content"][0]["text"], "quick");
  s.send(call_line(5, "slow"));
  ASSERT_TRUE(wait_running(2));  // both slow calls are in their bodies at once
  {
    std::lock_guard lock(gate.mu);
    // The flag stays set, so a handler that has not reached its wait yet passes straight through
    // and misses no wake-up.
    gate.open = true;
  }
  gate.changed.notify_all();
  // The two slow calls may finish in either order, so the ids are sorted before comparing.
  std::vector<nlohmann::json> ids = {s.next()["id"], s.next()["id"]};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<nlohmann::json>{1, 5}));
}

// The small rules of the exchange: ids of every JSON kind are echoed as they came, and the
// protocol version answered is the lower of the client's and the server's.
TEST(McpConnectionTest, IdsAndVersionsTable) {
  auto server = std::make_shared<McpToolServer>();
  {
    // The inner scope closes this connection before the version rows open their own.
    DuplexServer s(server);
    s.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
    EXPECT_EQ(s.next()["id"], 0);
    const struct {
      const char* id;
      const char* want;  // the id answered, as JSON
    } ids[] = {{"1.5", "1.5"},    {"-2.25", "-2.25"}, {"7", "7"},      {"-3", "-3"},
               {"1e3", "1000.0"}, {"\"x\"", "\"x\""}, {"\"\"", "\"\""}};
    for (const auto& c : ids) {
      s.send(std::string(R"({"jsonrpc":"2.0","method":"ping","id":)") + c.id + "}");
      nlohmann::json got = s.next();
      EXPECT_EQ(got["id"], nlohmann::json::parse(c.want)) << c.id;
      EXPECT_EQ(got["result"], nlohmann::json::object()) << c.id;
    }
    // An invalid request keeps its fractional id too.
    s.send(R"({"jsonrpc":"1.0","method":"ping","id":2.5})");
    nlohmann::json bad = s.next();
    EXPECT_EQ(bad["id"], 2.5);
    EXPECT_EQ(bad["error"]["code"], kInvalidRequest);
  }
  // An older date is echoed even when it is as early as 1999-01-01, and a later one is lowered to
  // 2025-03-26. Text of another shape, such as the nine-character "2024-1-07", and values that are
  // not strings get 2025-03-26 too.
  const struct {
    nlohmann::json asked;
    const char* answered;
  } versions[] = {
      {"2024-11-05", "2024-11-05"}, {"2024-10-07", "2024-10-07"},
      {"1999-01-01", "1999-01-01"}, {"2025-03-26", "2025-03-26"},
      {"2025-06-18", "2025-03-26"}, {"2099-01-01", "2025-03-26"},
      {"", "2025-03-26"},           {"latest", "2025-03-26"},
      {"2024-1-07", "2025-03-26"},  {"2024-10-07x", "2025-03-26"},
      {20241007, "2025-03-26"},     {nullptr, "2025-03-26"},
  };
  for (const auto& c : versions) {
    // Each row needs a new connection, because only the first `initialize` settles the version by
    // what the client asked.
    DuplexServer s(server);
    s.send(nlohmann::json{
        {"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", c.asked}}}}
               .dump());
    EXPECT_EQ(s.next()["result"]["protocolVersion"], c.answered) << c.asked.dump();
  }
}

// A lone surrogate escape is valid JSON (JSON.stringify writes one) that the reader refuses:
// each call it came in is answered with its own id, so no client waits for its time-out.
TEST(McpConnectionTest, ALoneSurrogateIsTheCallsOwnError) {
  auto server = std::make_shared<McpToolServer>();
  DuplexServer s(server);
  s.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  EXPECT_EQ(s.next()["id"], 0);
  s.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // The second row mixes a lone low half, an escaped backslash followed by plain "ud800", an
  // escaped quote and a lone high half. In the third, a high half is followed by an escape that is
  // no low half; the batch's sound second request gets an error as well, since the line is refused
  // as a whole.
  const struct {
    const char* line;
    const char* ids;  // the ids answered, as JSON
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"x","arguments":{"q":"\ud800"}}})",
       "[9]"},
      {R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"x","arguments":{"q":"a\udfff\\ud800\"\ud83d"}}})",
       R"(["a"])"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":"\uDBFF\u0041"}},{"jsonrpc":"2.0","id":2,"method":"ping"}])",
       "[[1,2]]"},
  };
  for (const auto& c : cases) {
    s.send(c.line);
    nlohmann::json got = s.next();
    // A single answer is wrapped in an array so that one loop handles both single requests and
    // batches.
    const nlohmann::json answers = got.is_array() ? got : nlohmann::json::array({got});
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& a : answers) {
      ids.push_back(a["id"]);
      EXPECT_EQ(a["error"]["code"], kInvalidParams) << c.line;
      EXPECT_TRUE(a["error"]["message"].get<std::string>().starts_with("Invalid params: ")) << a.dump();
      // The reader's own words, where it stopped.
      if (a["id"] == 9) {
        // Columns count from 1: the six characters of the escape are at 86 to 91, and 92 is the
        // closing quote, where a second escape was needed.
        EXPECT_EQ(a["error"]["message"], "Invalid params: unexpected end of hex escape at line 1 column 92");
      }
    }
    // A batch's ids are wrapped once more, so [[1,2]] means one array with two answers, while [9]
    // is a lone answer.
    EXPECT_EQ(got.is_array() ? nlohmann::json::array({ids}) : ids, nlohmann::json::parse(c.ids)) << c.line;
  }
  // A notification has no one to answer; a paired surrogate is read as it stands.
  s.send(R"({"jsonrpc":"2.0","method":"notifications/x","params":{"q":"\ud800"}})");
  s.send(R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"q":"\ud83d\ude00"}})");
  // Reading id 3 as the very next line also proves that the notification drew no reply.
  nlohmann::json pong = s.next();
  EXPECT_EQ(pong["id"], 3);
  EXPECT_EQ(pong["result"], nlohmann::json::object());
  // The outer object is never closed, so this line is broken apart from its surrogate. It gets the
  // plain parse error with a null id, not 4.
  s.send(R"({"jsonrpc":"2.0","id":4,"method":"ping","params":{"q":"\ud800"})");
  nlohmann::json broken = s.next();
  EXPECT_EQ(broken["id"], nullptr);
  EXPECT_EQ(broken["error"]["code"], kParseError);
}

TEST(McpConnectionTest, ASecondInitializeKeepsTheFirstClient) {
  utils::Runtime rt{2};
  auto ends = make_duplex();
  auto first = std::make_shared<std::optional<McpClientInfo>>();
  // This entry point only borrows the transport, so `ends.second` must stay alive until the future
  // is ready.
  auto served = boost::asio::co_spawn(
      rt.io(), serve_mcp_connection(std::make_shared<const McpToolServer>(), *ends.second, first),
      boost::asio::use_future);
  auto lines = std::make_unique<LineReader>(*ends.first, kMaxMessageBytes);
  // Writes one request and reads one line, so the reply is this request's own as long as nothing
  // else is waiting for an answer.
  auto initialize = [&](int id, const char* name, const char* version) {
    utils::block_on(
        rt, ends.first->write_all(nlohmann::json{{"jsonrpc", "2.0"},
                                                 {"id", id},
                                                 {"method", "initialize"},
                                                 {"params",
                                                  {{"protocolVersion", version},
                                                   {"capabilities", {{"roots", nlohmann::json::object()}}},
                                                   {"clientInfo", {{"name", name}, {"version", "1"}}}}}}
                                      .dump() +
                                  "\n"));
    return nlohmann::json::parse(utils::block_on(rt, lines->next()).text);
  };
  EXPECT_EQ(initialize(1, "first", "2024-11-05")["result"]["protocolVersion"], "2024-11-05");
  utils::block_on(rt, ends.first->write_all(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                            "\n"));
  // The same request that was answered with 2024-11-05 the first time now gets the server's own
  // version, and the stored client information stays as it was.
  EXPECT_EQ(initialize(2, "second", "2024-11-05")["result"]["protocolVersion"], "2025-03-26");
  // The reader refers to `*ends.first`, so it goes before that end is destroyed.
  lines.reset();
  ends.first.reset();  // the input ends
  // Waits for the connection to finish and rethrows any exception from it. Only then is `first`
  // read, with no task left that could still write it.
  served.get();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->client_info["name"], "first");
  EXPECT_EQ((*first)->protocol_version, "2024-11-05");
}

TEST(McpConnectionTest, AnswersTheHandshakeAndTheMethodTable) {
  auto server = std::make_shared<McpToolServer>();
  // The tool goes through the record route, so a call without arguments fails in reading and never
  // reaches this lambda.
  add_record_tool<NamedParams>(
      server->tools, Tool{"named", "d", nlohmann::json{{"type", "object"}}},
      [](const McpToolServer&, NamedParams p) -> awaitable<ToolOutcome> { co_return one_text(p.name); });
  DuplexServer s(server);
  // Before initialize only ping is answered.
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(s.next()["error"]["code"], kInvalidRequest);
  s.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(s.next()["result"], nlohmann::json::object());
  s.send(R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
  auto hello = s.next();
  EXPECT_EQ(hello["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(hello["result"]["capabilities"], nlohmann::json::parse(R"({"tools":{}})"));
  EXPECT_EQ(hello["result"]["serverInfo"], nlohmann::json::parse(R"({"name":"quobel","version":"0.2.2"})"));
  s.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

  struct Case {
    std::string request;
    nlohmann::json want;  // the response's result or error
  };
  // Tool and method names match exactly: "named " with a space and "Tools/List" are both unknown.
  // A `task` parameter is refused before the name is looked up, so "nope" gets the task error. An
  // unknown method's message is the method name itself, and an unknown cursor still gives the full
  // tool list.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"named","arguments":{"name":"x"}}})",
       nlohmann::json::parse(R"({"result":{"content":[{"type":"text","text":"x"}],"isError":false}})")},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"named "}})",
       nlohmann::json::parse(R"({"error":{"code":-32602,"message":"tool not found"}})")},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"nope","task":{}}})",
       nlohmann::json::parse(R"({"error":{"code":-32603,"message":"Task processing not implemented"}})")},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"named"}})",
       nlohmann::json::parse(
           R"({"error":{"code":-32602,"message":"failed to deserialize parameters: missing field `name`"}})")},
      {R"({"jsonrpc":"2.0","id":8,"method":"logging/setLevel","params":{"level":"debug"}})",
       nlohmann::json::parse(R"({"error":{"code":-32601,"message":"logging/setLevel"}})")},
      {R"({"jsonrpc":"2.0","id":9,"method":"resources/templates/list","params":{}})",
       nlohmann::json::parse(R"({"result":{"resourceTemplates":[]}})")},
      {R"({"jsonrpc":"2.0","id":10,"method":"completion/complete","params":{}})",
       nlohmann::json::parse(R"({"result":{"completion":{"values":[]}}})")},
      {R"({"jsonrpc":"2.0","id":"s","method":"Tools/List"})",
       nlohmann::json::parse(R"({"error":{"code":-32601,"message":"Tools/List"}})")},
      {R"({"jsonrpc":"2.0","id":11,"method":"tools/list","params":{"cursor":"x"}})",
       nlohmann::json::parse(
           R"({"result":{"tools":[{"name":"named","description":"d","inputSchema":{"type":"object"}}]}})")},
  };
  for (const auto& c : cases) {
    s.send(c.request);
    nlohmann::json got = s.next();
    // The row is copied so the envelope can be added, with the id taken from the request. Whole
    // objects are compared, so an extra or missing key in the reply fails the row.
    nlohmann::json want = c.want;
    want["jsonrpc"] = "2.0";
    want["id"] = nlohmann::json::parse(c.request)["id"];
    EXPECT_EQ(got, want) << c.request;
  }
}

}  // namespace
}  // namespace tavrin::mcp
