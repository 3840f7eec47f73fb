// Placing the radar's labels where they overlap the labels already placed the least.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "decisions/other_editions/naf_draw/radar/svg_elements.h"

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

  // The sum of label_overlap with every placed box, as its terms come (not in placement order),
  // with how far the placement-order sum (the very number a walk over all of them gives) may lie
  // from it; nothing when that sum is surely above `bound`.
  struct Rough {
    double sum = 0;
    double slack = 0;
  };
  std::optional<Rough> rough_overlap(const LabelBox& box, double bound) const;
  // The placement-order sum itself.
  double overlap(const LabelBox& box) const;

  std::size_t size() const { return boxes_.size(); }
  const LabelBox& operator[](std::size_t i) const { return boxes_[i]; }

 private:
  // A placed box as the overlap test reads it: its edges grown by the margin, its place in the
  // placement order and the first cell it stands in, kept in the cells themselves so a query
  // reads one array per cell.
  struct Grown {
    double left, right, top, bottom;
    std::uint32_t index;
    std::int32_t cell_x, cell_y;
  };
  // Calls `hit(index, area)` once for each placed box that `box` overlaps, in no set order;
  // stops and gives false as soon as `hit` does.
  template <class Hit>
  bool each_hit(const LabelBox& box, Hit&& hit) const;

  std::vector<LabelBox> boxes_;
  std::unordered_map<std::uint64_t, std::vector<Grown>> cells_;
  // Boxes too large or too odd (not finite) for the grid; compared with every candidate.
  std::vector<Grown> everywhere_;
  // Scratch of overlap(): the overlapping boxes' placement indices with their areas.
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
