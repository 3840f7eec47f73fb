#include "decisions/naf_draw/radar/label_placement.h"

#include <algorithm>

#include "text/truncate.h"

namespace tavrin::decisions {

double label_overlap(const LabelBox& placed, const LabelBox& box) {
  const double left = placed.left - 2;
  const double right = placed.left + placed.width + 2;
  const double top = placed.top - 1;
  const double bottom = placed.top + placed.height + 1;
  const double w = std::min(right, box.left + box.width) - std::max(left, box.left);
  const double h = std::min(bottom, box.top + box.height) - std::max(top, box.top);
  return w > 0 && h > 0 ? w * h : 0.0;
}

LabelSpot place_label(std::vector<LabelBox>& placed, const RadarLabel& text,
                      const std::vector<LabelSpot>& candidates) {
  const double w = static_cast<double>(text::char_count(text.text)) * text.font_size * text.char_width;
  return place_box(placed, w, 1.25 * text.font_size, candidates);
}

LabelSpot place_box(std::vector<LabelBox>& placed, double w, double h, const std::vector<LabelSpot>& candidates) {
  if (candidates.empty()) return {};
  const auto box_of = [&](const LabelSpot& spot) {
    return LabelBox{spot.x - w * text_anchor_horizontal_factor(spot.anchor),
                    spot.y - h * text_anchor_vertical_factor(spot.anchor), w, h};
  };
  std::size_t best = 0;
  double best_overlap = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const LabelBox box = box_of(candidates[i]);
    double overlap = 0;
    for (const LabelBox& p : placed) overlap += label_overlap(p, box);
    if (overlap == 0) {
      best = i;
      break;
    }
    if (i == 0 || overlap < best_overlap) {
      best = i;
      best_overlap = overlap;
    }
  }
  placed.push_back(box_of(candidates[best]));
  return candidates[best];
}

}  // namespace tavrin::decisions
