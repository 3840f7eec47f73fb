/*
 * Keeps the route table and finds the handler for a method and path. Patterns without captures sit
 * in a hash map under their whole text; the others are split into segments and tried in
 * registration order. Either way match_route then picks the entry for the method. A Match points
 * at a handler inside the table, so routes are to be added before matches are used.
 */
#include "daemon/server/router.h"

#include <algorithm>

namespace tavrin::daemon::server {
namespace {

// "/a/b" gives "a", "b"; "/a/" gives "a" and an empty segment; "/" gives one empty segment; a path
// without a leading '/' gives none. The views point into `path`, which must outlive them.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  size_t start = 1;
  for (;;) {
    size_t slash = path.find('/', start);
    out.push_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

Router::Route& Router::route_for(std::string_view pattern) {
  if (pattern.find("/:") == std::string_view::npos) {
    Route& r = literal_[std::string(pattern)];
    r.pattern = pattern;
    return r;
  }
  std::vector<std::string> segments;
  for (auto s : split_path(pattern)) segments.emplace_back(s);
  for (auto& r : patterned_)
    if (r.segments == segments) return r;
  patterned_.push_back(Route{std::string(pattern), std::move(segments), {}});
  // This reference holds only until patterned_ grows again, so add uses it at once.
  return patterned_.back();
}

void Router::add(std::string_view method, std::string_view pattern, Caller caller, Handler handler,
                 RouteOptions options) {
  Route& route = route_for(pattern);
  for (auto& e : route.entries) {
    if (e.method == method) {  // a later registration of the same method replaces it
      e.caller = caller;
      e.handler = std::move(handler);
      e.options = options;
      return;
    }
  }
  route.entries.push_back(Entry{std::string(method), caller, std::move(handler), options});
}

Router::Match Router::match_route(const Route& route, std::string_view method) const {
  Match m;
  m.pattern = route.pattern;
  std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
  for (const auto& e : route.entries) {
    if (e.method == wanted) {
      m.kind = Match::Kind::found;
      m.handler = &e.handler;
      m.options = e.options;
      m.caller = e.caller;
      return m;
    }
  }
  m.kind = Match::Kind::wrong_method;
  for (const auto& e : route.entries) {
    // Entries for GET and then POST give "GET,HEAD,POST", in registration order.
    if (!m.allow.empty()) m.allow += ',';
    m.allow += e.method;
    if (e.method == "GET") m.allow += ",HEAD";
  }
  return m;
}

std::vector<Router::Registered> Router::registered() const {
  std::vector<Registered> out;
  auto add_route = [&](const Route& route) {
    for (const auto& e : route.entries) out.push_back(Registered{e.method, route.pattern, e.caller});
  };
  for (const auto& [pattern, route] : literal_) add_route(route);
  for (const auto& route : patterned_) add_route(route);
  return out;
}

std::vector<std::string> Router::undeclared() const {
  std::vector<std::string> out;
  for (const auto& r : registered())
    if (!r.caller.declared()) out.push_back(r.method + " " + r.pattern);
  // literal_ is a hash map, so without the sort the order could differ between runs.
  std::sort(out.begin(), out.end());
  return out;
}

Router::Match Router::match(std::string_view method, std::string_view path) const {
  // An exact path wins over a pattern that also fits, even when it lacks the method: the answer is
  // then wrong_method and no pattern is tried.
  if (auto it = literal_.find(std::string(path)); it != literal_.end())
    return match_route(it->second, method);
  auto parts = split_path(path);
  for (const auto& route : patterned_) {
    if (route.segments.size() != parts.size()) continue;
    // Fresh for each route, so what a half-matched route captured never reaches the next one.
    std::map<std::string, std::string> captures;
    bool ok = true;
    for (size_t i = 0; ok && i < parts.size(); ++i) {
      const std::string& seg = route.segments[i];
      if (!seg.empty() && seg.front() == ':') {
        if (parts[i].empty())
          ok = false;
        else
          captures.emplace(seg.substr(1), parts[i]);
      } else {
        ok = seg == parts[i];
      }
    }
    if (!ok) continue;
    Match m = match_route(route, method);
    m.captures = std::move(captures);
    return m;
  }
  return Match{};
}

}  // namespace tavrin::daemon::server
