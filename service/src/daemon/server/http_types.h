// Requests and responses as route handlers see them, free of the HTTP library: the server
// fills an HttpRequest, runs the route's handler and writes the HttpResponse it returns.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::utils {
struct DoorPeer;
}

namespace tavrin::daemon::server {

struct HttpRequest {
  std::string method;  // "GET", "POST", ... (HEAD is served as GET and arrives as "GET")
  std::string target;  // path and query as sent
  std::string path;    // target without the query
  std::string query;   // after the first '?', empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  std::map<std::string, std::string> captures;  // ":name" segments, percent-decoded
  // Who sent it through a session's API door (utils/doors/door_peers.h); none for a caller on
  // this machine's own loopback (the person's programs).
  std::shared_ptr<const utils::DoorPeer> door_peer;

  // The first header of that (lower-case) name.
  std::optional<std::string_view> header(std::string_view lower_name) const;
};

// The body of a streamed response, written chunk by chunk while the client listens.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Sends one chunk; false once the client has gone, after which writing is pointless.
  virtual boost::asio::awaitable<bool> write(std::string chunk) = 0;
  // The same for bytes the caller keeps alive and unchanged until the write has finished, so
  // that a long body can reuse its buffers.
  virtual boost::asio::awaitable<bool> write_bytes(std::string_view bytes) = 0;
};

struct HttpResponse {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::string body;
  // Set for streamed bodies (server-sent events): runs after the header is sent and ends the
  // body when it returns.
  std::function<boost::asio::awaitable<void>(BodyStream&)> stream;
  // A streamed body that ends by itself once written (a long listing), not an event stream a
  // client listens to for as long as it likes: it takes no event stream's place, and the
  // connection is not read meanwhile.
  bool stream_ends_by_itself = false;
};

// A plain-text answer ("text/plain; charset=utf-8").
HttpResponse text_response(unsigned status, std::string text);
// A status without a body.
HttpResponse empty_response(unsigned status);
// A JSON answer with status 200 from already written JSON text.
HttpResponse json_text_response(std::string json_text);

}  // namespace tavrin::daemon::server
