#include "decisions/naf_draw/radar/label_placement.h"

#include <gtest/gtest.h>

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
  std::vector<LabelBox> placed;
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
  std::vector<LabelBox> placed;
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
  std::vector<LabelBox> placed = {{0, 0, 100, 10}};
  // Boxes 20 wide: overlaps of 10 x 10, 5 x 10 and again 5 x 10 with the grown box.
  const std::vector<LabelSpot> spots = {
      {92, 5, TextAnchor::start, 1}, {97, 5, TextAnchor::start, 2}, {3, 5, TextAnchor::end, 3}};
  EXPECT_EQ(place_label(placed, {"abcd", 8, 0.625}, spots).tag, 2u);
  EXPECT_EQ(placed.size(), 2u);
}

}  // namespace
}  // namespace tavrin::decisions
