// The two kinds of map, as static data: the life scheme (the people around a household) and
// the growth scheme (the customers, partners and investors of a business). A scheme names its
// folders, its rings (steps of closeness, each reached by its placing events), the other log
// events it accepts, its sectors and party kinds. Every list keeps its given order; messages
// join them with ", " in that order.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tavrin::decisions {

struct SchemeRing {
  std::string_view name;
  std::span<const std::string_view> events;  // the placing events of this ring
};

struct FormerSector {
  std::string_view old_name;
  std::string_view new_name;
};

struct MapScheme {
  std::string_view name;                           // "life" or "growth"
  std::string_view maps_dir;                       // one sub-folder per map
  std::string_view who_dir;                        // who files shared by all maps of the scheme
  std::span<const SchemeRing> rings;               // a ring's number is its position
  std::span<const std::string_view> other_events;  // accepted, but place nobody
  std::span<const std::string_view> sectors;
  std::span<const FormerSector> former_sectors;
  std::span<const std::string_view> party_kinds;
  std::optional<std::string_view> first_use_event;
  bool marker = false;  // data only: true for growth
};

// Both live for the whole program.
const MapScheme& life_map_scheme();
const MapScheme& growth_map_scheme();

// True when `word` equals, byte for byte, an other event or a placing event of any ring.
bool is_party_event(const MapScheme& scheme, std::string_view word);

// True when `scheme_name` is exactly "growth".
bool map_scheme_is_growth(std::string_view scheme_name);

}  // namespace tavrin::decisions
