// The `## Sources` lines of a map file: "- <sector>: <sources> — rings <range>", where each
// source is "scheme: what", and the range lists the rings the sources watch. A source can only
// fill the cells of a ring whose placing events it can record; the reader says which rings a
// line cannot see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/other_editions/naf_records/map_rings.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

struct SectorSource {
  std::string sector;
  std::string text;                  // the sources, or "none"
  std::vector<std::uint64_t> rings;  // ascending, distinct
  friend bool operator==(const SectorSource&, const SectorSource&) = default;
};

// Whether a source of `source_scheme` ("url", "mail", ...) records the placing event `event`:
// page counters see visits and sign-ups, people-facing sources see what people do, and nobody
// sees "identified".
bool event_visible_to(std::string_view source_scheme, std::string_view event);

// The ring indices of a range text: "all", or comma-separated pieces, each "a-b", a number or
// a ring name, all below the number of rings. Ascending without repeats; none when a piece
// does not read.
std::optional<std::vector<std::uint64_t>> read_ring_range(const MapRings& rings, std::string_view range);

// Reads one item (the text after "- ") of `## Sources` on file line `line`: appends the source
// it names to `sources` and its problems to `problems`.
void read_source_item(const MapRings& rings, std::string_view item, const std::string& path,
                      std::uint64_t line, std::vector<SectorSource>& sources, Problems& problems);

}  // namespace tavrin::decisions
