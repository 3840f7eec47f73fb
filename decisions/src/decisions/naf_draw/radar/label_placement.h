// Placing the radar's labels where they overlap the labels already placed the least.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <utility>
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

// The boxes of one drawing's placed labels, in placement order, with a uniform grid over them
// so that a candidate is compared only with the boxes near it: a large map places thousands.
class PlacedLabels {
 public:
  PlacedLabels() = default;
  PlacedLabels(std::initializer_list<LabelBox> boxes);

  void add(const LabelBox& box);
  // The sum of label_overlap with every placed box, added up in placement order (the very number
  // a walk over all of them gives), or nothing when it is surely at or above `bound`: a candidate
  // that cannot beat the best one so far is turned away without adding its areas up in order.
  std::optional<double> overlap_below(const LabelBox& box, double bound) const;

  std::size_t size() const { return boxes_.size(); }
  const LabelBox& operator[](std::size_t i) const { return boxes_[i]; }

 private:
  // A placed box as the overlap test reads it: its edges grown by the margin, kept in the cells
  // themselves so a query reads one array per cell.
  struct Grown {
    double left, right, top, bottom;
    std::uint32_t index;
  };
  std::vector<LabelBox> boxes_;
  std::unordered_map<std::uint64_t, std::vector<Grown>> cells_;
  // Boxes too large or too odd (not finite) for the grid; compared with every candidate.
  std::vector<Grown> everywhere_;
  // Scratch of overlap_below(): which boxes this query has measured, and the overlapping ones.
  mutable std::vector<std::uint32_t> seen_;
  mutable std::uint32_t query_ = 0;
  mutable std::vector<std::pair<std::uint32_t, double>> hits_;
};

// The area by which `box` overlaps `placed` grown by 2 units left and right and 1 unit up
// and down: the margin that keeps neighbouring labels apart.
double label_overlap(const LabelBox& placed, const LabelBox& box);

// The first candidate whose box overlaps no placed box, else the one overlapping least (the
// earliest among equals). Its box joins `placed`. With no candidates it returns a spot at
// (0, 0) and places nothing.
// As place_label, for a box of the given size placed by its anchor (a dot's box, say).
LabelSpot place_box(PlacedLabels& placed, double width, double height,
                    const std::vector<LabelSpot>& candidates);

LabelSpot place_label(PlacedLabels& placed, const RadarLabel& text, const std::vector<LabelSpot>& candidates);

}  // namespace tavrin::decisions
