// The route table: exact paths made of literal segments and ":name" captures (one segment
// each), each with its methods and their handlers. A path registered again gains the new
// methods. HEAD is answered by a path's GET handler.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "daemon/server/http_types.h"

namespace tavrin::daemon {
struct DaemonState;
}

namespace tavrin::daemon::server {

inline constexpr std::size_t kDefaultBodyLimit = 2 * 1024 * 1024;

using Handler =
    std::function<boost::asio::awaitable<HttpResponse>(std::shared_ptr<DaemonState>, HttpRequest)>;

struct RouteOptions {
  std::size_t body_limit = kDefaultBodyLimit;
  // Also answers browser requests from the note-taking app's plug-in (its photo routes).
  bool plugin_origin = false;
};

class Router {
 public:
  void add(std::string_view method, std::string_view pattern, Handler handler, RouteOptions options = {});
  void get(std::string_view pattern, Handler h, RouteOptions o = {}) { add("GET", pattern, std::move(h), o); }
  void post(std::string_view pattern, Handler h, RouteOptions o = {}) {
    add("POST", pattern, std::move(h), o);
  }
  void put(std::string_view pattern, Handler h, RouteOptions o = {}) { add("PUT", pattern, std::move(h), o); }
  void del(std::string_view pattern, Handler h, RouteOptions o = {}) {
    add("DELETE", pattern, std::move(h), o);
  }

  struct Match {
    enum class Kind { found, not_found, wrong_method } kind = Kind::not_found;
    const Handler* handler = nullptr;             // found
    RouteOptions options;                         // found (defaults otherwise)
    std::string pattern;                          // found, wrong_method: as registered
    std::map<std::string, std::string> captures;  // found; raw, still percent-encoded
    std::string allow;                            // wrong_method: "GET,HEAD,POST"
  };
  // `path` is the raw path of the request target, without its query.
  Match match(std::string_view method, std::string_view path) const;

  std::size_t path_count() const { return literal_.size() + patterned_.size(); }

  struct Registered {
    std::string method;
    std::string pattern;
  };
  // Every method and pattern of the table, in no particular order.
  std::vector<Registered> registered() const;

 private:
  struct Entry {
    std::string method;
    Handler handler;
    RouteOptions options;
  };
  struct Route {
    std::string pattern;
    std::vector<std::string> segments;  // ":name" for captures
    std::vector<Entry> entries;         // in registration order
  };
  Route& route_for(std::string_view pattern);
  Match match_route(const Route& route, std::string_view method) const;

  std::unordered_map<std::string, Route> literal_;  // patterns without captures
  std::vector<Route> patterned_;
};

}  // namespace tavrin::daemon::server
