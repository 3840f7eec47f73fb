/*
 * Builds a map's rings from its scheme and looks rings up by name, comparing both sides through
 * ring_key, so "Inner_circle" finds "Inner circle".
 */
#include "decisions/other_editions/naf_records/map_rings.h"

#include "decisions/other_editions/naf_records/record_words.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

std::string ring_key(std::string_view name) {
  return replace_chars(text::to_lower(text::trim(name)), U'_', U'-', " ");
}

}  // namespace

MapRings scheme_rings(const MapScheme& scheme) {
  MapRings out;
  out.scheme = &scheme;
  for (std::size_t i = 0; i < scheme.rings.size(); ++i) {
    Ring ring{i, std::string(scheme.rings[i].name), {}};
    for (std::string_view e : scheme.rings[i].events) ring.events.emplace_back(e);
    out.rings.push_back(std::move(ring));
  }
  return out;
}

std::optional<std::uint64_t> ring_by_name(const MapRings& rings, std::string_view word) {
  const std::string wanted = ring_key(word);
  for (std::size_t i = 0; i < rings.rings.size(); ++i) {
    const Ring& ring = rings.rings[i];
    if (ring_key(ring.name) == wanted) return ring.index;
    // The position check guards against a list longer than the scheme's. Both names of a ring are
    // tried before the next ring, so an earlier ring's scheme name beats a later ring's display
    // name.
    if (!rings.own && rings.scheme && i < rings.scheme->rings.size() &&
        ring_key(rings.scheme->rings[i].name) == wanted)
      return ring.index;
  }
  return std::nullopt;
}

}  // namespace tavrin::decisions
