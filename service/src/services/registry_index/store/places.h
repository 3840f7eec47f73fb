// Named places the vault describes as small notes under life/places: name, position, radius,
// other names and the dates they apply between. Read by the geocoding processor.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::services {

struct PlaceEntry {
  std::string name;
  double latitude = 0.0;
  double longitude = 0.0;
  double radius_meters = 200.0;
  std::vector<std::string> aliases;
  std::optional<std::string> active_from;
  std::optional<std::string> active_until;
};

template <class V>
void describe(V& v, PlaceEntry& r) {
  v.record("PlaceEntry");
  v(codec::field("name", r.name));
  v(codec::field("latitude", r.latitude));
  v(codec::field("longitude", r.longitude));
  v(codec::field("radius_meters", r.radius_meters).or_default([] { return 200.0; }));
  v(codec::field("aliases", r.aliases).or_default());
  v(codec::field("active_from", r.active_from));
  v(codec::field("active_until", r.active_until));
}

// Parses one place note. The frontmatter ends at its closing "---" line, so a value that
// holds "---" is read whole.
Result<PlaceEntry> parse_place_note(std::string_view text);

// Every "*.md" note of `base`/life/places in listing order; a note that fails is logged and
// skipped. A missing folder gives an empty list; a listing failure is the call's error.
Result<std::vector<PlaceEntry>> load_semantic_places(const std::filesystem::path& base);

}  // namespace tavrin::services
