// `map.md`, the page of one map: its name, team and settings in the frontmatter; under
// `## Rings`, `## Sources`, `## Maturity`, `## Market` and `## Lede`, which rings the map uses,
// where people come from and which rings each source can see, how mature each sector is, how
// large the market is (cited), and the current one-line headlines. The reader never stops at
// a fault: each becomes a problem on the file's path and reading goes on.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/other_editions/naf_records/citation.h"
#include "decisions/other_editions/naf_records/lede.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/map_rings.h"
#include "decisions/other_editions/naf_records/map_sources.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

struct Market {
  std::uint64_t count = 0;
  std::string what;
  Citation source;
  friend bool operator==(const Market&, const Market&) = default;
};
template <class V>
void describe(V& v, Market& r) {
  using codec::field;
  v.record("Market");
  v(field("count", r.count));
  v(field("what", r.what));
  v(field("source", r.source));
}

// "none", "ad-hoc", "repeatable", "measured", "optimised".
std::span<const std::string_view> maturity_levels();

struct MapFile {
  std::string map;   // the folder name as the caller gave it
  std::string name;  // the folder name when `name` is absent
  std::vector<std::string> team;
  std::optional<std::string> product;
  std::optional<std::string> repo;
  std::optional<std::vector<std::string>> shared;  // "[none]" reads as empty; absent without the key
  std::optional<std::string> stage;
  MapRings rings;
  std::vector<SectorSource> sources;
  std::map<std::string, std::string, std::less<>> maturity;  // sector to level
  std::vector<Market> markets;
  std::optional<Market> market;  // the first of `markets`
  std::optional<std::uint64_t> market_estimate;
  std::optional<Lede> lede;
  std::map<std::string, Lede, std::less<>> view_ledes;  // "lifelines", "network"
  std::int64_t returning_window_days = 90;
};

// Reads `map.md` of the map folder `map`. `display_names`, when there is one per scheme ring,
// name the scheme's rings for a map without its own `## Rings`.
MapFile parse_map_file(const MapScheme& scheme, std::string_view map, const RecordText& file,
                       Problems& problems, std::span<const std::string> display_names = {});

}  // namespace tavrin::decisions
