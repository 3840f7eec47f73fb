// Test helper: a placed party with only what the radar reads filled in.
#pragma once

#include <optional>
#include <string>

#include "decisions/other_editions/naf_draw/radar/map_screen_records.h"

namespace tavrin::decisions::radar_test {

inline PlacedParty placed(std::string slug, std::string sector, std::uint64_t ring,
                          std::optional<std::string> owner = {}) {
  PlacedParty p;
  p.name = "Name of " + slug;
  p.slug = std::move(slug);
  p.sector = std::move(sector);
  p.placement.ring = ring;
  p.owner = std::move(owner);
  return p;
}

}  // namespace tavrin::decisions::radar_test
