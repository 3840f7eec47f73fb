// What the radar reads of a map's screen: the summary's placed parties and cells with its
// market, and the board's stuck parties and moves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "decisions/naf_records/map_screen.h"

namespace tavrin::decisions {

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
