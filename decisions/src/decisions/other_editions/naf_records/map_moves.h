// What the map routes and tools answer after moving or creating a map folder. Written as JSON
// values, so their keys come out in byte order.
#pragma once

#include <string>

#include "codec/describe.h"

namespace tavrin::decisions {

// A map folder that was archived or restored.
struct MovedMap {
  std::string slug;
  std::string name;    // the map's display name
  std::string folder;  // the map's folder after the move
  friend bool operator==(const MovedMap&, const MovedMap&) = default;
};
template <class V>
void describe(V& v, MovedMap& r) {
  using codec::field;
  v.record("MovedMap");
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("folder", r.folder));
}

// A map that was created, with what it asks of the person and the step after.
struct CreatedMap {
  std::string slug;
  std::string name;
  std::string folder;
  std::string ask;
  std::string next_step;
  friend bool operator==(const CreatedMap&, const CreatedMap&) = default;
};
template <class V>
void describe(V& v, CreatedMap& r) {
  using codec::field;
  v.record("CreatedMap");
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("folder", r.folder));
  v(field("ask", r.ask));
  v(field("next_step", r.next_step));
}

}  // namespace tavrin::decisions
