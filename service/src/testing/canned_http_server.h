// Test helper: an HTTP/1.1 server on a free loopback port, in a thread of the test, that answers
// each request with the next of a list of canned replies (the last one repeats) and records
// what it was asked. One connection at a time, each closed after its reply; or, `at_once`, each
// on a thread of its own, so that one left idle holds up no other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrin::testing {

class CannedHttpServer {
 public:
  struct Reply {
    unsigned status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Announces more body than it sends, then hangs up: a body that breaks off.
    bool cut_short = false;
    // Sent as it stands instead of a reply made of the members above, then the connection closes.
    std::optional<std::string> raw = std::nullopt;
  };
  struct Asked {
    std::string method;
    std::string target;
    std::string body;
    std::string version;  // of the request line: "HTTP/1.1"
  };

  // Makes each reply from its request, for a stand-in that acts on what it is asked.
  using Responder = std::function<Reply(const Asked&)>;

  // Throws std::runtime_error when no port can be had.
  explicit CannedHttpServer(std::vector<Reply> replies, bool at_once = false);
  static CannedHttpServer answering(Responder respond, bool at_once = false) {
    return CannedHttpServer(std::move(respond), at_once, 0);
  }
  ~CannedHttpServer();
  CannedHttpServer(const CannedHttpServer&) = delete;
  CannedHttpServer& operator=(const CannedHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // A loopback port that refuses connections: held bound, never listening, while the process runs.
  static std::uint16_t closed_port();
  std::vector<Asked> requests() const;

 private:
  CannedHttpServer(Responder respond, bool at_once, int);
  void serve();
  void answer(int fd);

  std::vector<Reply> replies_;
  Responder respond_;
  bool at_once_ = false;
  std::size_t served_ = 0;         // guarded by mu_
  std::vector<int> open_;          // at once: the connections being served, guarded by mu_
  std::vector<std::thread> each_;  // at once: their threads
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<Asked> asked_;
  std::thread thread_;
};

}  // namespace tavrin::testing
