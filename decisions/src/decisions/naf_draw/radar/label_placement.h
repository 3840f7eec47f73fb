// Placing the radar's labels where they overlap the labels already placed the least.
#pragma once

#include <cstdint>
#include <vector>

#include "decisions/naf_draw/radar/svg_elements.h"

namespace tavrin::decisions {

// A candidate position; `tag` is the caller's own and comes back unchanged.
struct LabelSpot {
  double x = 0;
  double y = 0;
  TextAnchor anchor = TextAnchor::middle;
  std::uint32_t tag = 0;
  friend bool operator==(const LabelSpot&, const LabelSpot&) = default;
};

// A box taken by a placed label. One drawing keeps one growing list of them.
struct LabelBox {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const LabelBox&, const LabelBox&) = default;
};

// The area by which `box` overlaps `placed` grown by 2 units left and right and 1 unit up
// and down: the margin that keeps neighbouring labels apart.
double label_overlap(const LabelBox& placed, const LabelBox& box);

// The first candidate whose box overlaps no placed box, else the one overlapping least (the
// earliest among equals). Its box joins `placed`. With no candidates it returns a spot at
// (0, 0) and places nothing.
// As place_label, for a box of the given size placed by its anchor (a dot's box, say).
LabelSpot place_box(std::vector<LabelBox>& placed, double width, double height,
                    const std::vector<LabelSpot>& candidates);

LabelSpot place_label(std::vector<LabelBox>& placed, const RadarLabel& text,
                      const std::vector<LabelSpot>& candidates);

}  // namespace tavrin::decisions
