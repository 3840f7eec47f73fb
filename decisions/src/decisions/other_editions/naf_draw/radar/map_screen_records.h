// What the radar reads of a map's screen: the summary's placed parties and cells with its
// market, and the board's stuck parties and moves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "decisions/other_editions/naf_records/map_screen.h"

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

// The first placed party of each slug, as find_placed_party finds it, for a drawing that looks
// up many: one walk of the parties instead of one per look-up. The screen must outlive it.
class FirstPlacedParties {
 public:
  explicit FirstPlacedParties(const RadarScreen& screen) {
    first_.reserve(screen.parties.size());
    for (const PlacedParty& party : screen.parties) first_.try_emplace(party.slug, &party);
  }
  const PlacedParty* find(std::string_view slug) const {
    const auto it = first_.find(slug);
    return it == first_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const PlacedParty*> first_;
};

}  // namespace tavrin::decisions
