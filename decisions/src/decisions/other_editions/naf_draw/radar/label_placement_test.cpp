#include "decisions/other_editions/naf_draw/radar/label_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tavrin::decisions {
namespace {

TEST(LabelOverlap, PlacedBoxesGrowByTwoSidewaysAndOneUpAndDown) {
  const LabelBox placed{0, 0, 10, 10};
  EXPECT_EQ(label_overlap(placed, {11, 0, 5, 10}), 10);  // 1 x 10 inside the margin
  EXPECT_EQ(label_overlap(placed, {12, 0, 5, 10}), 0);   // touching the margin is no overlap
  EXPECT_EQ(label_overlap(placed, {0, 10.5, 10, 4}), 10 * 0.5);
  EXPECT_EQ(label_overlap(placed, {0, 11, 10, 4}), 0);
}

// "abcd" at font size 10 and char width 0.5: a 20 x 12.5 box.
const RadarLabel kText{"abcd", 10, 0.5};

TEST(PlaceLabel, FirstFreeCandidateWinsAndItsBoxJoinsTheList) {
  PlacedLabels placed;
  const std::vector<LabelSpot> spots = {{0, 0, TextAnchor::start, 7}, {100, 0, TextAnchor::start, 8}};
  EXPECT_EQ(place_label(placed, kText, spots).tag, 7u);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0], (LabelBox{0, -6.25, 20, 12.5}));

  // The first spot is now covered; the second is far away.
  EXPECT_EQ(place_label(placed, kText, spots), spots[1]);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[1], (LabelBox{100, -6.25, 20, 12.5}));
}

TEST(PlaceLabel, AnchorsShiftTheBox) {
  PlacedLabels placed;
  place_label(placed, kText, {{50, 10, TextAnchor::middle, 0}});
  place_label(placed, kText, {{50, 10, TextAnchor::end, 0}});
  place_label(placed, kText, {{50, 10, TextAnchor::below, 0}});
  place_label(placed, kText, {{50, 10, TextAnchor::above, 0}});
  EXPECT_EQ(placed[0], (LabelBox{40, 3.75, 20, 12.5}));
  EXPECT_EQ(placed[1], (LabelBox{30, 3.75, 20, 12.5}));
  EXPECT_EQ(placed[2], (LabelBox{40, 10, 20, 12.5}));
  EXPECT_EQ(placed[3], (LabelBox{40, -2.5, 20, 12.5}));
}

TEST(PlaceLabel, EveryCandidateOverlappingTakesTheLeastAndTheEarliestOnATie) {
  PlacedLabels placed = {{0, 0, 100, 10}};
  // Boxes 20 wide: overlaps of 10 x 10, 5 x 10 and again 5 x 10 with the grown box.
  const std::vector<LabelSpot> spots = {
      {92, 5, TextAnchor::start, 1}, {97, 5, TextAnchor::start, 2}, {3, 5, TextAnchor::end, 3}};
  EXPECT_EQ(place_label(placed, {"abcd", 8, 0.625}, spots).tag, 2u);
  EXPECT_EQ(placed.size(), 2u);
}

// The placement walks only nearby boxes and sums their overlaps exactly only where two spots
// come close; it must choose exactly what comparing with every placed box chooses: sums of many
// small overlaps, boxes far out or not finite, and a crowded corner where labels pile up on the
// same few spots and many candidates tie.
TEST(PlaceLabel, NearbyBoxesChooseWhatTheFullWalkChooses) {
  struct Case {
    const char* name;
    double low, high;  // where the spots fall
    double lattice;    // spots and sizes rounded to multiples of this (0: not rounded)
    int labels;
  };
  const Case cases[] = {{"spread", -300, 900, 0, 3000}, {"crowded", 0, 60, 1.5, 2500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(20261218);
    std::uniform_real_distribution<double> pos(c.low, c.high), size(1, 90), jitter(-0.5, 0.5);
    const auto snap = [&](double v) { return c.lattice > 0 ? std::round(v / c.lattice) * c.lattice : v; };
    PlacedLabels grid;
    std::vector<LabelBox> all;
    for (int n = 0; n < c.labels; ++n) {
      const double w = snap(size(rng)) + 1, h = snap(size(rng) / 4) + 1;
      std::vector<LabelSpot> spots;
      const double x = pos(rng), y = pos(rng);
      for (std::uint32_t k = 0; k < 6; ++k)
        spots.push_back({snap(x + jitter(rng) * 40 * k), snap(y + jitter(rng) * 20 * k),
                         static_cast<TextAnchor>(k % 5), k});
      if (n % 500 == 7) spots.push_back({1e12, -1e12, TextAnchor::start, 90});
      if (n % 700 == 3) spots.push_back({std::numeric_limits<double>::quiet_NaN(), 0, TextAnchor::start, 91});
      const double wide = n % 997 == 0 ? 5000 : w;

      // The full walk, as a reference.
      std::size_t best = 0;
      double best_overlap = 0;
      for (std::size_t i = 0; i < spots.size(); ++i) {
        const LabelBox box{spots[i].x - wide * text_anchor_horizontal_factor(spots[i].anchor),
                           spots[i].y - h * text_anchor_vertical_factor(spots[i].anchor), wide, h};
        double overlap = 0;
        for (const LabelBox& p : all) overlap += label_overlap(p, box);
        if (overlap == 0) {
          best = i;
          break;
        }
        if (i == 0 || overlap < best_overlap) {
          best = i;
          best_overlap = overlap;
        }
      }
      all.push_back({spots[best].x - wide * text_anchor_horizontal_factor(spots[best].anchor),
                     spots[best].y - h * text_anchor_vertical_factor(spots[best].anchor), wide, h});

      const LabelSpot got = place_box(grid, wide, h, spots);
      ASSERT_EQ(got.tag, spots[best].tag) << "label " << n;
    }
    ASSERT_EQ(grid.size(), all.size());
  }
}

// Two spots that overlap the same areas, placed in another order, tie but for rounding: the
// spot whose placement-order sum is smaller wins, however the search happened to add them up.
TEST(PlaceLabel, ATieButForRoundingGoesAsThePlacementOrderSumsSay) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> width(0.1, 9.9), height(0.05, 3.3);
  int differ = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const double w[3] = {width(rng), width(rng), width(rng)};
    const double h = height(rng);
    PlacedLabels placed;
    std::vector<LabelBox> all;
    // Tall boxes across the candidates' row, the first placed at the right: a search going from
    // left to right meets them in another order than they were placed.
    for (const double base : {0.0, 100.0})
      for (int k = 0; k < 3; ++k) {
        const double x[3] = {15, 28, 2};
        const LabelBox b{base + x[k], 0, base == 0 ? w[k] : w[2 - k], 20};
        placed.add(b);
        all.push_back(b);
      }
    const std::vector<LabelSpot> spots = {{0, 5, TextAnchor::start, 0}, {100, 5, TextAnchor::start, 1}};
    double sums[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
      for (const LabelBox& p : all) sums[i] += label_overlap(p, {spots[i].x, 5 - h / 2, 40, h});
    differ += sums[0] != sums[1];
    const LabelSpot got = place_box(placed, 40, h, spots);
    ASSERT_EQ(got.tag, sums[1] < sums[0] ? 1u : 0u) << "trial " << trial;
  }
  EXPECT_GT(differ, 100);  // the rounding did split many of the ties
}

}  // namespace
}  // namespace tavrin::decisions
