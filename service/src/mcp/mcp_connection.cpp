#include "mcp/mcp_connection.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "codec/json_read.h"
#include "mcp/answer_bound.h"
#include "mcp/request_dispatch.h"
#include "mcp/server_info.h"
#include "utils/async/notify.h"
#include "utils/async/park.h"
#include "utils/async/rw_lock.h"
#include "utils/free_memory.h"

namespace tavrin::mcp {
namespace {

constexpr std::string_view kLog = "tavrin::mcp::connection";

enum class HandshakeState { waiting_initialize, waiting_initialized, serving };

// The turns of tool calls: a call takes one before its body runs and gives it back when its
// answer is made; a freed turn passes straight to the longest-waiting call.
class CallTurns {
 public:
  explicit CallTurns(std::size_t count) : free_(count) {}

  boost::asio::awaitable<void> take() {
    {
      std::lock_guard lock(mu_);
      if (free_ > 0) {
        --free_;
        co_return;
      }
    }
    co_await utils::park([this](utils::Wakeup wake) {
      std::unique_lock lock(mu_);
      if (free_ > 0) {
        --free_;
        lock.unlock();
        wake();
        return;
      }
      waiters_.push_back(std::move(wake));
    });
  }

  void give() {
    utils::Wakeup wake;
    {
      std::lock_guard lock(mu_);
      if (waiters_.empty()) {
        ++free_;
        return;
      }
      wake = std::move(waiters_.front());
      waiters_.pop_front();
    }
    wake();
  }

 private:
  std::mutex mu_;
  std::size_t free_;
  std::deque<utils::Wakeup> waiters_;
};

// Shared by the reading loop and every request task; the last task to end may outlive the loop.
struct ConnectionState {
  ConnectionState(std::shared_ptr<const McpToolServer> s, McpTransport& t,
                  std::shared_ptr<std::optional<McpClientInfo>> ci)
      : server(std::move(s)), transport(t), client(std::move(ci)) {}
  std::shared_ptr<const McpToolServer> server;
  McpTransport& transport;
  std::shared_ptr<std::optional<McpClientInfo>> client;
  HandshakeState handshake = HandshakeState::waiting_initialize;
  utils::AsyncRwLock write_lock;
  std::atomic<std::size_t> in_flight{0};
  utils::AsyncNotify slot_freed;  // only the reading loop waits on it
  CallTurns call_turns{kMaxToolCallsRunning};
};

nlohmann::json error_response(nlohmann::json id, std::int32_t code, std::string message) {
  return {{"jsonrpc", "2.0"},
          {"id", std::move(id)},
          {"error", protocol_error_json({code, std::move(message), std::nullopt})}};
}

// A message JSON allows but our reader refuses: a `\u` escape of a lone surrogate, as
// JSON.stringify writes one. The same text with each such escape as U+FFFD, read only to learn
// which calls the message held, so that each is answered with its own id; none when it has none.
std::optional<std::string> lone_surrogates_replaced(std::string_view text) {
  auto hex_at = [&](std::size_t at) -> std::optional<unsigned> {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const char c = text[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
  };
  std::string out;
  bool replaced = false, in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') in_string = false;
    if (c != '\\') {
      out += c;
      continue;
    }
    const auto unit = hex_at(i);
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      // Any other escape is kept whole, so its second character is never read as a quote.
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    const auto low = *unit <= 0xDBFF ? hex_at(i + 6) : std::nullopt;
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      out.append(text.substr(i, 12));
      i += 11;
      continue;
    }
    out += "\\uFFFD";
    replaced = true;
    i += 5;
  }
  if (!replaced) return std::nullopt;
  return out;
}

// The errors that answer a message of lone surrogates: one per request in it that has an id.
nlohmann::json lone_surrogate_errors(const nlohmann::json& message, const std::string& why) {
  nlohmann::json out = nlohmann::json::array();
  auto one = [&](const nlohmann::json& m) {
    if (!m.is_object()) return;
    const auto id = m.find("id");
    if (id == m.end() || !(id->is_string() || id->is_number())) return;
    out.push_back({{"jsonrpc", "2.0"},
                   {"id", *id},
                   {"error", protocol_error_json({kInvalidParams, "Invalid params: " + why, std::nullopt})}});
  };
  if (message.is_array())
    for (const auto& m : message) one(m);
  else
    one(message);
  return out;
}

// JSON-RPC allows any number: a fractional id is answered with the id it came with.
bool valid_id(const nlohmann::json& id) {
  return id.is_string() || id.is_number();
}

// One message of the input (alone or in a batch), sorted out as the reading loop meets it.
struct Incoming {
  enum class Kind { request, notification, invalid, ignored } kind = Kind::ignored;
  nlohmann::json id;  // null unless a request (or an invalid message with a usable id)
  std::string method;
  nlohmann::json params;
  std::optional<std::string> answered_version;  // for `initialize`
  bool before_initialize = false;
};

// Sorts one message and keeps the handshake's bookkeeping, in the order messages arrive.
Incoming sort_message(ConnectionState& c, nlohmann::json message) {
  Incoming in;
  if (!message.is_object()) {
    in.kind = Incoming::Kind::invalid;
    return in;
  }
  auto method = message.find("method");
  auto id = message.find("id");
  bool has_id = id != message.end();
  if (method == message.end()) {
    // A response from the client: this server sends no requests, so there is nothing to match.
    if (message.contains("result") || message.contains("error")) return in;
    in.kind = Incoming::Kind::invalid;
    if (has_id && valid_id(*id)) in.id = *id;
    return in;
  }
  auto version = message.find("jsonrpc");
  auto params = message.find("params");
  bool params_ok = params == message.end() || params->is_object() || params->is_array() || params->is_null();
  if (version == message.end() || *version != "2.0" || !method->is_string() || !params_ok ||
      (has_id && !valid_id(*id))) {
    in.kind = Incoming::Kind::invalid;
    if (has_id && valid_id(*id)) in.id = *id;
    return in;
  }
  in.method = method->get<std::string>();
  if (params != message.end()) in.params = std::move(*params);
  if (!has_id) {
    in.kind = Incoming::Kind::notification;
    if (in.method == "notifications/initialized" && c.handshake == HandshakeState::waiting_initialized)
      c.handshake = HandshakeState::serving;
    return in;
  }
  in.kind = Incoming::Kind::request;
  in.id = std::move(*id);
  if (in.method == "initialize") {
    if (c.handshake == HandshakeState::waiting_initialize) {
      std::string requested;
      if (in.params.is_object()) {
        if (auto v = in.params.find("protocolVersion"); v != in.params.end() && v->is_string())
          requested = *v;
        if (c.client && !c.client->has_value()) {
          *c.client = McpClientInfo{in.params.value("clientInfo", nlohmann::json()),
                                    in.params.value("capabilities", nlohmann::json()), requested};
        }
      }
      in.answered_version = negotiated_protocol_version(requested);
      c.handshake = HandshakeState::waiting_initialized;
    } else {
      // A second `initialize` keeps the first client's information and gets the server's version.
      in.answered_version = std::string(kServerProtocolVersion);
    }
  } else if (c.handshake == HandshakeState::waiting_initialize && in.method != "ping") {
    in.before_initialize = true;
  }
  return in;
}

// The response to one sorted message, or null when it gets none.
boost::asio::awaitable<nlohmann::json> answer(ConnectionState& c, Incoming in) {
  switch (in.kind) {
    case Incoming::Kind::ignored:
      co_return nullptr;
    case Incoming::Kind::invalid:
      co_return error_response(std::move(in.id), kInvalidRequest, "Invalid Request");
    case Incoming::Kind::notification:
      handle_mcp_notification(in.method);
      co_return nullptr;
    case Incoming::Kind::request:
      break;
  }
  if (in.before_initialize)
    co_return error_response(std::move(in.id), kInvalidRequest, "the first request must be initialize");
  RequestContext context{in.id, nullptr};
  if (in.params.is_object()) context.meta = in.params.value("_meta", nlohmann::json());
  RequestAnswer got;
  try {
    got = co_await dispatch_mcp_request(*c.server, in.method, std::move(in.params), std::move(context));
  } catch (const std::exception& e) {
    TV_ERROR(kLog, "request {} failed: {}", in.method, e.what());
    got = ProtocolError{kInternalError, "internal error", std::nullopt};
  }
  if (auto* error = std::get_if<ProtocolError>(&got))
    co_return nlohmann::json{
        {"jsonrpc", "2.0"}, {"id", std::move(in.id)}, {"error", protocol_error_json(*error)}};
  auto& result = std::get<nlohmann::json>(got);
  if (in.answered_version && result.is_object()) result["protocolVersion"] = *in.answered_version;
  co_return nlohmann::json{{"jsonrpc", "2.0"}, {"id", std::move(in.id)}, {"result", std::move(result)}};
}

// The bytes a response's texts take: a tool's answer is almost all text, so this is close to
// the line's length.
std::size_t text_bytes(const nlohmann::json& response) {
  const nlohmann::json* items = nullptr;
  if (auto result = response.find("result"); result != response.end() && result->is_object())
    if (auto content = result->find("content"); content != result->end() && content->is_array())
      items = &*content;
  std::size_t size = 0;
  if (items)
    for (const auto& item : *items)
      for (const auto& [key, value] : item.items())
        if (value.is_string()) size += json_string_wire_size(value.get_ref<const std::string&>());
  return size;
}

// A response as one compact line (a text that is not UTF-8 has its bad bytes replaced), built in
// a buffer sized for it up front: a multi-megabyte answer grown by doubling would pass through
// twice its size in copies.
std::string response_line(const nlohmann::json& response) {
  std::string line;
  line.reserve(text_bytes(response) + 4096);
  nlohmann::detail::serializer<nlohmann::json> writer(nlohmann::detail::output_adapter<char>(line), ' ',
                                                      nlohmann::json::error_handler_t::replace);
  writer.dump(response, false, false, 0);
  return line;
}

// Writes one response line; answers its length.
boost::asio::awaitable<std::size_t> send(ConnectionState& c, const nlohmann::json& response) {
  const std::string line = response_line(response);
  auto guard = co_await c.write_lock.write();
  // A client that is gone misses its answer; the input's end closes the connection. The line
  // feed goes on its own, so a long line is never copied to make room for it.
  if (co_await c.transport.write_all(line)) co_await c.transport.write_all("\n");
  co_return line.size();
}

// Past this, an answer's buffers are handed back to the system once it is written: the
// allocator would otherwise keep them in the heap of whichever thread made them, for each thread.
constexpr std::size_t kLargeAnswer = std::size_t{1} << 20;

boost::asio::awaitable<void> send_and_release(ConnectionState& c, nlohmann::json& response) {
  const std::size_t size = co_await send(c, response);
  response = nullptr;
  if (size >= kLargeAnswer) utils::return_free_memory();
}

void finish_one(ConnectionState& c) {
  c.in_flight.fetch_sub(1);
  c.slot_freed.notify_one();
}

// A spawned task starts at once on the spawning thread and runs until it first suspends; a
// tool body that blocks before that would hold the reading loop with it. Posting first hands
// the task to the runtime's queue and lets the loop read on. The other methods never block, so
// they are answered at once, in the order they came.
boost::asio::awaitable<void> leave_the_reading_loop() {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

bool is_tool_call(const Incoming& in) {
  return in.kind == Incoming::Kind::request && in.method == "tools/call";
}

// A tool call's turn, held until its answer is written, so no more than the turns' worth of
// answers wait in memory for a slow reader. Pings and lists take none: they are answered while
// the calls wait.
class Turn {
 public:
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() {
    if (turns_) turns_->give();
  }
  static boost::asio::awaitable<std::unique_ptr<Turn>> take(CallTurns& turns) {
    co_await turns.take();
    co_return std::unique_ptr<Turn>(new Turn(turns));
  }

 private:
  explicit Turn(CallTurns& turns) : turns_(&turns) {}
  CallTurns* turns_;
};

boost::asio::awaitable<void> run_single(std::shared_ptr<ConnectionState> c, Incoming in) {
  std::unique_ptr<Turn> turn;
  if (is_tool_call(in)) {
    co_await leave_the_reading_loop();
    turn = co_await Turn::take(c->call_turns);
  }
  nlohmann::json response = co_await answer(*c, std::move(in));
  if (!response.is_null()) co_await send_and_release(*c, response);
  turn.reset();
  finish_one(*c);
}

// The messages of a batch are answered one after the other, so the batch needs one turn at most.
boost::asio::awaitable<void> run_batch(std::shared_ptr<ConnectionState> c, std::vector<Incoming> batch) {
  std::unique_ptr<Turn> turn;
  if (std::any_of(batch.begin(), batch.end(), is_tool_call)) {
    co_await leave_the_reading_loop();
    turn = co_await Turn::take(c->call_turns);
  }
  nlohmann::json responses = nlohmann::json::array();
  for (auto& in : batch) {
    nlohmann::json response = co_await answer(*c, std::move(in));
    if (!response.is_null()) responses.push_back(std::move(response));
  }
  if (!responses.empty()) co_await send_and_release(*c, responses);
  turn.reset();
  finish_one(*c);
}

}  // namespace

boost::asio::awaitable<void> serve_mcp_connection(std::shared_ptr<const McpToolServer> server,
                                                  McpTransport& transport,
                                                  std::shared_ptr<std::optional<McpClientInfo>> client) {
  if (!client) client = std::make_shared<std::optional<McpClientInfo>>();
  auto c = std::make_shared<ConnectionState>(std::move(server), transport, std::move(client));
  auto executor = co_await boost::asio::this_coro::executor;
  LineReader reader(transport, kMaxMessageBytes);
  for (;;) {
    while (c->in_flight.load() >= kMaxCallsInFlight) co_await c->slot_freed.notified();
    LineReader::Next next = co_await reader.next();
    if (next.status == LineReader::Status::end) break;
    if (next.status == LineReader::Status::too_long) {
      co_await send(*c, error_response(nullptr, kParseError, "Parse error: message longer than 16 MiB"));
      continue;
    }
    if (next.text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto read = codec::parse_json(next.text);
    if (!read) {
      std::optional<nlohmann::json> answers;
      if (auto readable = lone_surrogates_replaced(next.text))
        if (auto message = codec::parse_json(*readable))
          answers = lone_surrogate_errors(*message, read.error().to_string());
      // A notification among them has no one to answer.
      if (!answers)
        co_await send(*c, error_response(nullptr, kParseError, "Parse error"));
      else if (answers->empty())
        continue;
      else if (answers->size() == 1)
        co_await send(*c, (*answers)[0]);
      else
        co_await send(*c, *answers);
      continue;
    }
    nlohmann::json parsed = std::move(*read);
    c->in_flight.fetch_add(1);
    if (parsed.is_array()) {
      if (parsed.empty()) {
        finish_one(*c);
        co_await send(*c, error_response(nullptr, kInvalidRequest, "Invalid Request: empty batch"));
        continue;
      }
      std::vector<Incoming> batch;
      for (auto& message : parsed) batch.push_back(sort_message(*c, std::move(message)));
      boost::asio::co_spawn(executor, run_batch(c, std::move(batch)), boost::asio::detached);
    } else {
      boost::asio::co_spawn(executor, run_single(c, sort_message(*c, std::move(parsed))),
                            boost::asio::detached);
    }
  }
  while (c->in_flight.load() > 0) co_await c->slot_freed.notified();
}

boost::asio::awaitable<void> serve_mcp_owned(std::shared_ptr<const McpToolServer> server,
                                             std::unique_ptr<McpTransport> transport) {
  co_await serve_mcp_connection(std::move(server), *transport);
}

}  // namespace tavrin::mcp
