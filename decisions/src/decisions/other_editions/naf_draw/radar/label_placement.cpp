#include "decisions/other_editions/naf_draw/radar/label_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/truncate.h"

namespace tavrin::decisions {

namespace {
// The overlap of `box` with a placed box whose edges are already grown by the margin.
double grown_overlap(double left, double right, double top, double bottom, const LabelBox& box) {
  const double w = std::min(right, box.left + box.width) - std::max(left, box.left);
  const double h = std::min(bottom, box.top + box.height) - std::max(top, box.top);
  return w > 0 && h > 0 ? w * h : 0.0;
}
}  // namespace

double label_overlap(const LabelBox& placed, const LabelBox& box) {
  return grown_overlap(placed.left - 2, placed.left + placed.width + 2, placed.top - 1,
                       placed.top + placed.height + 1, box);
}

namespace {
constexpr double kCell = 16;
// A box covering more cells than this is kept aside rather than entered into each.
constexpr double kMaxCellsPerBox = 64;

struct CellSpan {
  std::int64_t x0, x1, y0, y1;
};

// The cells a box's extent (grown by the placement margin when `grown`) touches, or nothing
// when the box is not finite or would take too many cells.
bool cell_span(const LabelBox& b, bool grown, CellSpan& out) {
  const double mx = grown ? 2 : 0, my = grown ? 1 : 0;
  const double l = std::floor((b.left - mx) / kCell), r = std::floor((b.left + b.width + mx) / kCell);
  const double t = std::floor((b.top - my) / kCell), d = std::floor((b.top + b.height + my) / kCell);
  if (!std::isfinite(l) || !std::isfinite(r) || !std::isfinite(t) || !std::isfinite(d)) return false;
  if (r < l || d < t || (r - l + 1) * (d - t + 1) > kMaxCellsPerBox) return false;
  if (std::fabs(l) > 1e9 || std::fabs(r) > 1e9 || std::fabs(t) > 1e9 || std::fabs(d) > 1e9) return false;
  out = {static_cast<std::int64_t>(l), static_cast<std::int64_t>(r), static_cast<std::int64_t>(t),
         static_cast<std::int64_t>(d)};
  return true;
}

std::uint64_t cell_key(std::int64_t x, std::int64_t y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
}
}  // namespace

PlacedLabels::PlacedLabels(std::initializer_list<LabelBox> boxes) {
  for (const LabelBox& b : boxes) add(b);
}

void PlacedLabels::add(const LabelBox& box) {
  Grown grown{box.left - 2,
              box.left + box.width + 2,
              box.top - 1,
              box.top + box.height + 1,
              static_cast<std::uint32_t>(boxes_.size()),
              0,
              0};
  boxes_.push_back(box);
  CellSpan span{};
  if (!cell_span(box, true, span)) {
    everywhere_.push_back(grown);
    return;
  }
  grown.cell_x = static_cast<std::int32_t>(span.x0);
  grown.cell_y = static_cast<std::int32_t>(span.y0);
  for (std::int64_t x = span.x0; x <= span.x1; ++x)
    for (std::int64_t y = span.y0; y <= span.y1; ++y) cells_[cell_key(x, y)].push_back(grown);
}

template <class Hit>
bool PlacedLabels::each_hit(const LabelBox& box, Hit&& hit) const {
  CellSpan span{};
  if (!cell_span(box, false, span)) {
    for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
      const double area = label_overlap(boxes_[i], box);
      if (area != 0 && !hit(i, area)) return false;
    }
    return true;
  }
  for (const Grown& g : everywhere_) {
    const double area = grown_overlap(g.left, g.right, g.top, g.bottom, box);
    if (area != 0 && !hit(g.index, area)) return false;
  }
  // A box stands in every cell it shares with the query, and is measured in the first of them
  // alone (its own first cell, or the query's where the box starts before it): once per query.
  const double right = box.left + box.width, bottom = box.top + box.height;
  for (std::int64_t x = span.x0; x <= span.x1; ++x)
    for (std::int64_t y = span.y0; y <= span.y1; ++y) {
      const auto it = cells_.find(cell_key(x, y));
      if (it == cells_.end()) continue;
      for (const Grown& g : it->second) {
        const double w = std::min(g.right, right) - std::max(g.left, box.left);
        const double h = std::min(g.bottom, bottom) - std::max(g.top, box.top);
        if (!(w > 0 && h > 0)) continue;
        if (std::max<std::int64_t>(g.cell_x, span.x0) != x || std::max<std::int64_t>(g.cell_y, span.y0) != y)
          continue;
        if (!hit(g.index, w * h)) return false;
      }
    }
  return true;
}

std::optional<PlacedLabels::Rough> PlacedLabels::rough_overlap(const LabelBox& box, double bound) const {
  // Added in any order, m terms of one sign come within m rounding steps of their true sum, and
  // so does the placement-order sum: the two lie within 2m steps of each other; the slack taken
  // is about four times that.
  constexpr double kStep = 1e-15;
  const double most = kStep * static_cast<double>(boxes_.size() + 1);
  double sum = 0;
  std::size_t terms = 0;
  const bool whole = each_hit(box, [&](std::uint32_t, double area) {
    sum += area;
    ++terms;
    // Partial sums only grow: past this, the placement-order sum is surely above the bound.
    return !(sum * (1 - most) > bound);
  });
  if (!whole) return std::nullopt;
  if (!std::isfinite(sum)) return Rough{overlap(box), 0};
  return Rough{sum, sum * static_cast<double>(terms + 1) * kStep};
}

double PlacedLabels::overlap(const LabelBox& box) const {
  hits_.clear();
  each_hit(box, [&](std::uint32_t i, double area) {
    hits_.emplace_back(i, area);
    return true;
  });
  // Boxes away from every shared cell add exactly zero, so summing the overlapping ones in
  // placement order gives the same number as the full walk.
  std::sort(hits_.begin(), hits_.end());
  double sum = 0;
  for (const auto& [i, area] : hits_) sum += area;
  return sum;
}

LabelSpot place_label(PlacedLabels& placed, const RadarLabel& text,
                      const std::vector<LabelSpot>& candidates) {
  const double w = static_cast<double>(text::char_count(text.text)) * text.font_size * text.char_width;
  return place_box(placed, w, 1.25 * text.font_size, candidates);
}

LabelSpot place_box(PlacedLabels& placed, double w, double h, const std::vector<LabelSpot>& candidates) {
  if (candidates.empty()) return {};
  const auto box_of = [&](const LabelSpot& spot) {
    return LabelBox{spot.x - w * text_anchor_horizontal_factor(spot.anchor),
                    spot.y - h * text_anchor_vertical_factor(spot.anchor), w, h};
  };
  // The best so far lies within [low, high]; its exact sum is worked out only when a later
  // candidate comes that close to it.
  std::size_t best = 0;
  double low = 0, high = 0;
  bool exact = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const LabelBox box = box_of(candidates[i]);
    // After the first candidate only one overlapping less than the best so far can win: the
    // others need no sum to the end.
    const auto rough = placed.rough_overlap(box, i == 0 ? std::numeric_limits<double>::infinity() : high);
    if (!rough) continue;
    if (rough->sum == 0) {  // no overlap at all: exactly zero in any order
      best = i;
      break;
    }
    const double lo = rough->sum - rough->slack, hi = rough->sum + rough->slack;
    if (i == 0 || hi < low) {
      best = i;
      low = lo;
      high = hi;
      exact = rough->slack == 0;
      continue;
    }
    if (lo >= high) continue;  // at least the best's: the earlier one keeps it
    // Too close to tell apart without the exact sums.
    if (!exact) {
      low = high = placed.overlap(box_of(candidates[best]));
      exact = true;
    }
    const double sum = rough->slack == 0 ? rough->sum : placed.overlap(box);
    if (sum < low) {
      best = i;
      low = high = sum;
    }
  }
  placed.add(box_of(candidates[best]));
  return candidates[best];
}

}  // namespace tavrin::decisions
