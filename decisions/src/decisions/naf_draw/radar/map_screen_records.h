// The party and cell records of a map's screen that the radar reads: the summary's placed
// parties and cells with its market, and the board's stuck parties and moves. Plain values;
// the map view builds them and the writers give them their wire form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/map_count.h"
#include "decisions/naf_records/citation.h"

namespace tavrin::decisions {

// One accepted line of a record's "## Log" section.
struct LogLine {
  std::string date;
  std::string event;
  std::string what;
  Citation source;
  std::optional<std::string> via;
  std::string file;
  std::uint64_t line = 0;  // 1-based
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

// A party's computed ring on a date.
struct Placement {
  std::uint64_t ring = 0;
  std::string ring_name;
  std::optional<LogLine> because;  // none when nothing counts
  std::optional<std::string> since;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// One way in to a party through a connection of the map's team.
struct PathIn {
  std::string member;
  std::string network;
  std::string degree;  // "1st" or "2nd"
  std::optional<std::string> via;
  std::optional<std::string> through;
  Citation source;
  friend bool operator==(const PathIn&, const PathIn&) = default;
};

// One party or organisation as placed on a date.
struct PlacedParty {
  std::string slug;
  std::string name;
  std::string kind;
  std::string sector;
  std::optional<std::string> owner;
  std::string value;  // "free", "paying", "commercial" or "unknown"
  Placement placement;
  std::vector<std::string> members;
  std::optional<std::string> last_touch;
  std::optional<std::int64_t> days_in_ring;
  std::optional<std::string> next_step;
  std::optional<std::string> due;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> next_step_by;
  std::vector<PathIn> paths;
  friend bool operator==(const PlacedParty&, const PlacedParty&) = default;
};

// Money per month, by currency.
struct Money {
  std::map<std::string, double> monthly;
  friend bool operator==(const Money&, const Money&) = default;
};

// One sector in one ring of the summary's grid.
struct Cell {
  std::string sector;
  std::uint64_t ring = 0;
  std::uint64_t parties = 0;
  std::uint64_t anonymous = 0;  // sum of the tallied counts
  Count count;
  bool watched = false;
  std::uint64_t free = 0;
  std::uint64_t paying = 0;
  Money value;
  std::vector<std::string> slugs;
  std::map<std::string, std::uint64_t> by_owner;
  std::map<std::string, std::uint64_t> by_kind;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// One cited market line of the map file.
struct Market {
  std::uint64_t count = 0;
  std::string what;  // may be empty
  Citation source;
  friend bool operator==(const Market&, const Market&) = default;
};

// A party of the board's quiet or stuck list.
struct Quiet {
  std::string slug;
  std::string name;
  std::uint64_t ring = 0;
  std::optional<std::string> last_touch;
  std::optional<std::int64_t> days;
  friend bool operator==(const Quiet&, const Quiet&) = default;
};

// A party whose ring changed in the board's window, or that is new (no `from`).
struct Move {
  std::string slug;
  std::string name;
  std::string sector;
  std::optional<std::uint64_t> from;
  std::uint64_t to = 0;
  std::optional<LogLine> because;
  friend bool operator==(const Move&, const Move&) = default;
};

// What the radar reads of one map screen: views into its summary (`cells`, `parties`,
// `market_estimate`, `market`) and its board (`stuck`, the `moves` of `past`). The screen
// must outlive the view.
struct RadarScreen {
  std::span<const Cell> cells;
  std::span<const PlacedParty> parties;
  std::optional<std::uint64_t> market_estimate;
  const Market* market = nullptr;
  std::span<const Quiet> stuck;
  std::span<const Move> moves;
};

// The first placed party with this slug, or null.
inline const PlacedParty* find_placed_party(const RadarScreen& screen, std::string_view slug) {
  for (const PlacedParty& party : screen.parties)
    if (party.slug == slug) return &party;
  return nullptr;
}

}  // namespace tavrin::decisions
