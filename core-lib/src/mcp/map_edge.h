// One edge of a map's graph (a link, or a touched or brought edge): the three ends are always
// written, every optional key is left out when absent.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"
#include "decisions/naf_records/citation.h"
#include "decisions/naf_records/map_count.h"

namespace tavrin::mcp {

using decisions::Citation;

struct MapEdge {
  std::string kind;
  std::string from;
  std::string to;
  std::optional<std::string> date;
  std::optional<std::string> event;
  std::optional<std::string> what;
  std::optional<decisions::Count> followed;
  std::optional<std::string> window;
  std::optional<Citation> source;
  friend bool operator==(const MapEdge&, const MapEdge&) = default;
};

template <class V>
void describe(V& v, MapEdge& r) {
  using codec::field;
  v.record("MapEdge");
  v(field("kind", r.kind));
  v(field("from", r.from));
  v(field("to", r.to));
  v(field("date", r.date).skip_if_none());
  v(field("event", r.event).skip_if_none());
  v(field("what", r.what).skip_if_none());
  v(field("followed", r.followed).skip_if_none());
  v(field("window", r.window).skip_if_none());
  v(field("source", r.source).skip_if_none());
}

}  // namespace tavrin::mcp
