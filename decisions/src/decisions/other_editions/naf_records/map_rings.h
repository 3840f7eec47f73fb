// The rings of one map: the map's own `## Rings` when it has them, else its scheme's rings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/other_editions/naf_records/map_scheme.h"

namespace tavrin::decisions {

struct Ring {
  std::uint64_t index = 0;  // position from 0
  std::string name;
  std::vector<std::string> events;  // placing events of this ring on this map
  friend bool operator==(const Ring&, const Ring&) = default;
};
template <class V>
void describe(V& v, Ring& r) {
  using codec::field;
  v.record("Ring");
  v(field("index", r.index));
  v(field("name", r.name));
  v(field("events", r.events));
}

struct MapRings {
  std::vector<Ring> rings;
  bool own = false;                   // true when the rings come from the map's `## Rings`
  const MapScheme* scheme = nullptr;  // never null once read; schemes are static
};

// The scheme's rings as a map's rings (not its own).
MapRings scheme_rings(const MapScheme& scheme);

// The index of the first ring whose name matches `word` once both are trimmed, lower-cased and
// have "_" and "-" read as spaces. When the rings are not the map's own, the scheme's name of
// the ring at the same position matches too, so display names do not hide it.
std::optional<std::uint64_t> ring_by_name(const MapRings& rings, std::string_view word);

}  // namespace tavrin::decisions
