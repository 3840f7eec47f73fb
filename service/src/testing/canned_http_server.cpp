/*
 * Runs a small blocking HTTP server on loopback: the constructor binds a port and starts a thread
 * in serve(), which accepts connections and hands each one to answer(). There the request is read,
 * recorded, and met with a canned reply or one made by the responder, and the connection is
 * closed. The serving threads and the test share the record, the reply counter, the responder and
 * the list of open connections under mu_. Destruction has to stop the accepting thread before it
 * ends the connections.
 */
#include "testing/canned_http_server.h"
#include "text/case.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace tavrin::testing {

namespace {

// The request head and as much body as its Content-Length names; false when the peer hangs up
// before the head ends.
bool read_request(int fd, CannedHttpServer::Asked& asked) {
  std::string data;
  char buf[4096];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  const std::string head = data.substr(0, head_end);
  std::string body = data.substr(head_end + 4);
  const auto line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4 and
  // the version starts at 7.
  const auto sp1 = first.find(' ');
  const auto sp2 = first.find(' ', sp1 + 1);
  asked.method = first.substr(0, sp1);
  asked.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  asked.version = sp2 == std::string::npos ? std::string() : first.substr(sp2 + 1);
  std::size_t length = 0;
  // Each pass starts at the line break before a header, hence the + 2. With no headers line_end is
  // npos, the loop is skipped and the length stays 0.
  for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
    const auto next = head.find("\r\n", at + 2);
    const std::string line =
        text::ascii_lower(head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
    // 15 is the length of "content-length:"; strtoul skips the blank after it.
    if (line.starts_with("content-length:")) length = std::strtoul(line.c_str() + 15, nullptr, 10);
    at = next;
  }
  // Body bytes that came along with the head already count. A peer that hangs up here still gets
  // its request recorded, with the shorter body.
  while (body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  asked.body = std::move(body);
  return true;
}

// send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a SIGPIPE that would end the test process.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// The unnamed int only sets this overload apart. The delegated constructor has already started the
// thread, so respond_ is set under the mutex that answer() reads it with.
CannedHttpServer::CannedHttpServer(Responder respond, bool at_once, int)
    : CannedHttpServer(std::vector<Reply>{}, at_once) {
  std::lock_guard lock(mu_);
  respond_ = std::move(respond);
}

CannedHttpServer::CannedHttpServer(std::vector<Reply> replies, bool at_once)
    : replies_(std::move(replies)), at_once_(at_once) {
  // answer() indexes up to size() - 1, which would wrap around on an empty list; the default Reply
  // is a 200 with an empty body.
  if (replies_.empty()) replies_.push_back(Reply{});
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname below reads back its choice.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("CannedHttpServer: no loopback port");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() uses the listener at once.
  thread_ = std::thread([this] { serve(); });
}

CannedHttpServer::~CannedHttpServer() {
  // Set before the shutdown, so that the failed accept finds it and serve() returns instead of
  // trying again.
  stopping_ = true;
  // Wakes the accept: it fails once the listener is shut down.
  ::shutdown(listener_, SHUT_RDWR);
  // After this join nothing adds to open_ or each_ any more, and the listener can be closed
  // without an accept still using it.
  thread_.join();
  ::close(listener_);
  {
    // Those still waiting for a request end now.
    std::lock_guard lock(mu_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without mu_ held, since answer() needs it to take its connection off the list.
  for (std::thread& each : each_) each.join();
}

std::uint16_t CannedHttpServer::closed_port() {
  // Bound and never listening for the life of the process: a connection is refused, and no
  // server of this test or of one running beside it can take the port meanwhile (a port
  // merely released could be handed to one at once).
  static const std::uint16_t port = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("CannedHttpServer: no loopback port");
    // fd stays open on return; closing it would give the port back.
    return ntohs(addr.sin_port);
  }();
  return port;
}

std::vector<CannedHttpServer::Asked> CannedHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return asked_;
}

void CannedHttpServer::serve() {
  while (!stopping_) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    if (!at_once_) {
      answer(fd);
      continue;
    }
    std::lock_guard lock(mu_);
    // Listed before its thread starts, so the erase in answer() finds it.
    open_.push_back(fd);
    each_.emplace_back([this, fd] { answer(fd); });
  }
}

void CannedHttpServer::answer(int fd) {
  Asked asked;
  if (read_request(fd, asked)) {
    std::size_t served = 0;
    Responder respond;
    {
      std::lock_guard lock(mu_);
      // Recorded before the reply goes out: a client that has its reply finds its request in
      // requests().
      asked_.push_back(asked);
      served = served_++;
      // Copied so that the responder runs without mu_ and may take its time or call requests().
      respond = respond_;
    }
    // With two replies, requests 0, 1 and 2 get replies 0, 1 and 1.
    const Reply reply = respond ? respond(asked) : replies_[std::min(served, replies_.size() - 1)];
    // A 5-byte body cut short is announced as 1005 bytes.
    const std::size_t announced = reply.body.size() + (reply.cut_short ? 1000 : 0);
    std::string out =
        "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " + reply.content_type +
        "\r\nContent-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n" + reply.body;
    send_all(fd, reply.raw ? *reply.raw : out);
  }
  // Out of the list first: the stop never shuts down a number reused by another descriptor.
  {
    std::lock_guard lock(mu_);
    std::erase(open_, fd);
  }
  ::close(fd);
}

}  // namespace tavrin::testing
