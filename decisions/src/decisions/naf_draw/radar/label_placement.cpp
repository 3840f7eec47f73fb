#include "decisions/naf_draw/radar/label_placement.h"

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
  const Grown grown{box.left - 2, box.left + box.width + 2, box.top - 1, box.top + box.height + 1,
                    static_cast<std::uint32_t>(boxes_.size())};
  boxes_.push_back(box);
  CellSpan span{};
  if (!cell_span(box, true, span)) {
    everywhere_.push_back(grown);
    return;
  }
  for (std::int64_t x = span.x0; x <= span.x1; ++x)
    for (std::int64_t y = span.y0; y <= span.y1; ++y) cells_[cell_key(x, y)].push_back(grown);
}

std::optional<double> PlacedLabels::overlap_below(const LabelBox& box, double bound) const {
  CellSpan span{};
  if (!cell_span(box, false, span)) {
    double sum = 0;
    for (const LabelBox& p : boxes_) sum += label_overlap(p, box);
    return sum;
  }
  // Only the boxes that overlap are kept, with their areas.
  if (++query_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    query_ = 1;
  }
  seen_.resize(boxes_.size(), 0);
  hits_.clear();
  // The areas added in another order differ from the placement-order sum by a few rounding
  // steps per term at most (there are at most as many terms as boxes): a partial sum already
  // this far above the bound cannot fall below it, so the candidate is turned away at once.
  const double eps = std::numeric_limits<double>::epsilon();
  const double most_slack = 2 * eps * static_cast<double>(boxes_.size() + 1);
  const double turn_away = std::isfinite(bound) ? bound + std::fabs(bound) * most_slack : bound;
  double rough = 0;
  bool over = false;
  const auto collect = [&](const std::vector<Grown>& boxes) {
    for (const Grown& g : boxes) {
      // A box stands in every cell it touches: measured once, where the query first meets it.
      if (seen_[g.index] == query_) continue;
      seen_[g.index] = query_;
      const double area = grown_overlap(g.left, g.right, g.top, g.bottom, box);
      if (area == 0) continue;
      hits_.emplace_back(g.index, area);
      rough += area;
      if (rough > turn_away) {
        over = true;
        return;
      }
    }
  };
  collect(everywhere_);
  for (std::int64_t x = span.x0; x <= span.x1 && !over; ++x)
    for (std::int64_t y = span.y0; y <= span.y1 && !over; ++y)
      if (auto it = cells_.find(cell_key(x, y)); it != cells_.end()) collect(it->second);
  if (over) return std::nullopt;
  if (hits_.empty()) return 0.0;
  const double slack = rough * static_cast<double>(hits_.size()) * 1e-15;
  if (rough >= bound + slack) return std::nullopt;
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
  std::size_t best = 0;
  double best_overlap = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const LabelBox box = box_of(candidates[i]);
    // After the first candidate only one overlapping less than the best so far can win: the
    // others need no exact sum.
    const std::optional<double> overlap =
        placed.overlap_below(box, i == 0 ? std::numeric_limits<double>::infinity() : best_overlap);
    if (!overlap) continue;
    if (*overlap == 0) {
      best = i;
      break;
    }
    if (i == 0 || *overlap < best_overlap) {
      best = i;
      best_overlap = *overlap;
    }
  }
  placed.add(box_of(candidates[best]));
  return candidates[best];
}

}  // namespace tavrin::decisions
