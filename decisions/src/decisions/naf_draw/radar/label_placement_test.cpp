#include "decisions/naf_draw/radar/label_placement.h"

#include <gtest/gtest.h>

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

// The placement walks only nearby boxes; it must choose exactly what comparing with every
// placed box chooses, including sums of many small overlaps and boxes far out or not finite.
TEST(PlaceLabel, NearbyBoxesChooseWhatTheFullWalkChooses) {
  std::mt19937 rng(20261218);
  std::uniform_real_distribution<double> pos(-300, 900), size(1, 90), jitter(-0.5, 0.5);
  PlacedLabels grid;
  std::vector<LabelBox> all;
  for (int n = 0; n < 3000; ++n) {
    const double w = size(rng), h = size(rng) / 4;
    std::vector<LabelSpot> spots;
    const double x = pos(rng), y = pos(rng);
    for (std::uint32_t k = 0; k < 6; ++k)
      spots.push_back(
          {x + jitter(rng) * 40 * k, y + jitter(rng) * 20 * k, static_cast<TextAnchor>(k % 5), k});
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

}  // namespace
}  // namespace tavrin::decisions
