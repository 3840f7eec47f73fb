#include "desktop/page_server.h"

#include <sys/random.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/bridge_script.h"
#include "desktop/shell.h"
#include "desktop/web_assets.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace tavrin::desktop {
namespace {

// One page's event stream.
struct Subscriber {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::string> queue;
};

struct Events {
  std::mutex lock;
  std::set<std::string, std::less<>> listened;
  std::vector<std::shared_ptr<Subscriber>> subscribers;
};

Events& events() {
  static Events e;
  return e;
}

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int v = 0;
      if (std::sscanf(std::string(text.substr(i + 1, 2)).c_str(), "%2x", &v) == 1) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

class Server {
 public:
  Server(const CommandTable& commands, Shell& shell, unsigned short port, std::string token)
      : commands_(commands), shell_(shell), port_(port), token_(std::move(token)) {}

  void serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
      http::request<http::string_body> req;
      http::read(socket, buffer, req, ec);
      if (ec) return;
      if (!trusted(req)) {
        req.keep_alive(false);  // the connection ends with this answer
        send_plain(socket, req, http::status::forbidden, "refused: not this server's page");
        return;
      }
      std::string target(req.target());
      std::string prefix = "/" + token_ + "/";
      if (!target.starts_with(prefix)) {
        send_plain(socket, req, http::status::not_found, "not found");
        continue;
      }
      std::string rest = target.substr(prefix.size());
      if (auto q = rest.find('?'); q != std::string::npos) rest.resize(q);
      if (req.method() == http::verb::get && rest == "events") {
        stream_events(socket);
        return;
      }
      if (!answer(socket, req, rest)) return;
      if (!req.keep_alive()) return;
    }
  }

 private:
  bool trusted(const http::request<http::string_body>& req) const {
    std::string host(req[http::field::host]);
    if (host != fmt::format("127.0.0.1:{}", port_) && host != fmt::format("localhost:{}", port_)) return false;
    auto origin = req.find(http::field::origin);
    if (origin == req.end()) return true;
    std::string o(origin->value());
    return o == fmt::format("http://127.0.0.1:{}", port_) || o == fmt::format("http://localhost:{}", port_);
  }

  template <class Body>
  bool send(tcp::socket& socket, http::response<Body>& res) {
    res.prepare_payload();
    beast::error_code ec;
    http::write(socket, res, ec);
    return !ec;
  }

  bool send_plain(tcp::socket& socket, const http::request<http::string_body>& req, http::status status,
                  std::string text) {
    http::response<http::string_body> res{status, req.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(text);
    return send(socket, res);
  }

  bool answer(tcp::socket& socket, const http::request<http::string_body>& req, const std::string& rest) {
    if (req.method() == http::verb::post && rest.starts_with("invoke/")) {
      std::string reply = invoke(percent_decode(rest.substr(7)), req);
      http::response<http::string_body> res{http::status::ok, req.version()};
      res.set(http::field::content_type, "application/json");
      res.set(http::field::cache_control, "no-store");
      res.keep_alive(req.keep_alive());
      res.body() = std::move(reply);
      return send(socket, res);
    }
    if (req.method() == http::verb::post && rest.starts_with("listen/")) {
      std::lock_guard lock(events().lock);
      events().listened.insert(percent_decode(rest.substr(7)));
      return send_plain(socket, req, http::status::ok, "ok");
    }
    if (req.method() != http::verb::get) return send_plain(socket, req, http::status::method_not_allowed, "no");
    std::string key = "/" + (rest.empty() ? std::string("index.html") : rest);
    std::optional<std::string> body;
    if (key == "/bridge.js")
      body = std::string(page_server_bridge_script());
    else
      body = load_web_asset(key);
    if (!body) return send_plain(socket, req, http::status::not_found, "not found");
    if (key == "/index.html") {
      // The page server's pages reach the application through the HTTP bridge, loaded first.
      auto at = body->find("<script");
      body->insert(at == std::string::npos ? 0 : at, "<script src=\"bridge.js\"></script>\n");
    }
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, web_content_type(key));
    res.set(http::field::cache_control, "no-store");
    if (key == "/index.html") res.set("Content-Security-Policy", web_content_policy());
    res.keep_alive(req.keep_alive());
    res.body() = std::move(*body);
    return send(socket, res);
  }

  // Runs the command like the window's bridge does (direct ones on the main thread) and waits
  // for its answer.
  std::string invoke(std::string name, const http::request<http::string_body>& req) {
    auto done = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto answered = done->get_future();
    Invocation call;
    call.name = name;
    call.payload = req.body();
    call.bytes_payload = req[http::field::content_type] == "application/octet-stream";
    call.reply = Reply([done](bool ok, std::string text) { done->set_value({ok, std::move(text)}); });
    shell_.post_to_main([this, call = std::move(call)]() mutable {
      std::string n = call.name;
      Reply r = call.reply;
      if (!dispatch_command(commands_, shell_, std::move(call))) r.reject(command_not_found_text(n));
    });
    auto [ok, text] = answered.get();
    if (ok) return fmt::format("{{\"ok\":true,\"value\":{}}}", text);
    return nlohmann::json{{"ok", false}, {"error", text}}.dump();
  }

  void stream_events(tcp::socket& socket) {
    auto me = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(events().lock);
      events().subscribers.push_back(me);
    }
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: keep-alive\r\n\r\n: "
        "open\n\n";
    beast::error_code ec;
    asio::write(socket, asio::buffer(head), ec);
    while (!ec) {
      std::string chunk;
      {
        std::unique_lock lock(me->lock);
        me->wake.wait_for(lock, std::chrono::seconds(15), [&] { return !me->queue.empty(); });
        if (me->queue.empty()) {
          chunk = ": keep-alive\n\n";  // finds a page that went away
        } else {
          chunk = std::move(me->queue.front());
          me->queue.pop_front();
        }
      }
      asio::write(socket, asio::buffer(chunk), ec);
    }
    std::lock_guard lock(events().lock);
    std::erase(events().subscribers, me);
  }

  const CommandTable& commands_;
  Shell& shell_;
  unsigned short port_;
  std::string token_;
};

}  // namespace

bool page_server_emit(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(events().lock);
  if (events().subscribers.empty() || !events().listened.contains(event)) return false;
  std::string chunk = fmt::format("event: {}\ndata: {}\n\n", event, payload_json);
  for (auto& s : events().subscribers) {
    std::lock_guard inner(s->lock);
    s->queue.push_back(chunk);
    s->wake.notify_one();
  }
  return true;
}

std::optional<std::string> start_page_server(const CommandTable& commands, Shell& shell) {
  static asio::io_context io;
  auto acceptor = std::make_shared<tcp::acceptor>(io);
  beast::error_code ec;
  tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor->open(at.protocol(), ec);
  if (!ec) acceptor->bind(at, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::nullopt;
  unsigned short port = acceptor->local_endpoint().port();
  std::string token = random_token();
  auto server = std::make_shared<Server>(commands, shell, port, token);
  std::thread([acceptor, server] {
    for (;;) {
      tcp::socket socket(io);
      beast::error_code err;
      acceptor->accept(socket, err);
      if (err) continue;
      std::thread([server, s = std::move(socket)]() mutable { server->serve(std::move(s)); }).detach();
    }
  }).detach();
  return fmt::format("http://127.0.0.1:{}/{}/index.html", port, token);
}

}  // namespace tavrin::desktop
