// The route table: exact paths made of literal segments and ":name" captures (one segment
// each), each with its methods, who may call them and their handlers. A path registered again
// gains the new methods. HEAD is answered by a path's GET handler.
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

// Who may call a route, said where it is registered. The API cannot tell a local caller by its
// address, so a route is the person's (it answers only a caller that shows the person's token,
// which only the app holds) unless its registration opens it to agents' rounds and says why a
// round's tools need it. A route that says neither is undeclared: it is treated as the person's,
// and a table that holds one is not served (serve_router), so a new route is the person's until
// someone reviews it open.
class Caller {
 public:
  constexpr Caller() = default;
  static constexpr Caller person() { return Caller(Kind::person, {}); }
  // `reason` is a text of the program's own (a literal), kept as it is.
  static constexpr Caller open_to_rounds(std::string_view reason) { return Caller(Kind::open, reason); }

  constexpr bool declared() const { return kind_ != Kind::undeclared; }
  // Whether a caller without the person's token (an agent's round) may call it.
  constexpr bool open() const { return kind_ == Kind::open; }
  constexpr std::string_view reason() const { return reason_; }

 private:
  enum class Kind { undeclared, person, open };
  constexpr Caller(Kind kind, std::string_view reason) : kind_(kind), reason_(reason) {}
  Kind kind_ = Kind::undeclared;
  std::string_view reason_;
};

// The person's own: changes what the person chose, sets a status only the person sets, reaches
// the person's own agent session, or sends or fetches on the person's word.
inline constexpr Caller person_only = Caller::person();
constexpr Caller open_to_rounds(std::string_view reason) {
  return Caller::open_to_rounds(reason);
}

struct RouteOptions {
  std::size_t body_limit = kDefaultBodyLimit;
  // Also answers browser requests from the note-taking app's plug-in (its photo routes).
  bool plugin_origin = false;
};

class Router {
 public:
  void add(std::string_view method, std::string_view pattern, Caller caller, Handler handler,
           RouteOptions options = {});
  void get(std::string_view pattern, Caller c, Handler h, RouteOptions o = {}) {
    add("GET", pattern, c, std::move(h), o);
  }
  void post(std::string_view pattern, Caller c, Handler h, RouteOptions o = {}) {
    add("POST", pattern, c, std::move(h), o);
  }
  void put(std::string_view pattern, Caller c, Handler h, RouteOptions o = {}) {
    add("PUT", pattern, c, std::move(h), o);
  }
  void del(std::string_view pattern, Caller c, Handler h, RouteOptions o = {}) {
    add("DELETE", pattern, c, std::move(h), o);
  }

  struct Match {
    enum class Kind { found, not_found, wrong_method } kind = Kind::not_found;
    const Handler* handler = nullptr;             // found
    RouteOptions options;                         // found (defaults otherwise)
    Caller caller;                                // found (undeclared otherwise)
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
    Caller caller;
  };
  // Every method and pattern of the table with its caller, in no particular order.
  std::vector<Registered> registered() const;

  // "GET /x" for every route that declares no caller, sorted; empty for a table that may be served.
  std::vector<std::string> undeclared() const;

 private:
  struct Entry {
    std::string method;
    Caller caller;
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
