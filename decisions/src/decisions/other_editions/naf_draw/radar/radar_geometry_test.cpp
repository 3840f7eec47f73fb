/*
 * Pins the band lookup, the wedge angles and the exact path text to worked numbers. The lookup
 * cases cover the three tables and rings that a table lacks, the wedge cases cover plain and split
 * sectors, and the path cases compare whole strings, so a change in number formatting fails them
 * too.
 */
#include "decisions/other_editions/naf_draw/radar/radar_geometry.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(RadarRingBand, RingSevenOnEachTable) {
  EXPECT_EQ(band_of_ring(false, 7, false), (RadarBand{true, 0, 40, 88}));
  EXPECT_EQ(band_of_ring(false, 7, true), (RadarBand{false, 7, 60, 80}));
  // The life table has no folded band, so a ring past its end gets the innermost band, ring 4.
  EXPECT_EQ(band_of_ring(true, 7, false), (RadarBand{false, 4, 40, 92}));
}

TEST(RadarRingBand, KnownRingsAndRingsBeyondTheTables) {
  EXPECT_EQ(band_of_ring(false, 0, false), (RadarBand{false, 0, 246, 292}));
  EXPECT_EQ(band_of_ring(false, 4, false), (RadarBand{false, 4, 88, 124}));
  EXPECT_TRUE(band_of_ring(false, 5, false).inner);
  EXPECT_TRUE(band_of_ring(false, 40, false).inner);
  EXPECT_EQ(band_of_ring(false, 0, true), (RadarBand{false, 0, 252, 292}));
  // The open table ends at ring 8, which therefore also answers for ring 9.
  EXPECT_EQ(band_of_ring(false, 9, true), (RadarBand{false, 8, 40, 60}));
  EXPECT_EQ(band_of_ring(true, 2, true), (RadarBand{false, 2, 142, 192}));
}

TEST(RadarSectorWedges, FourSectorsShareTheDiscAroundTheTopGap) {
  const auto w = radar_sector_spans({"organic", "audience", "referrals", "paid"}, {"ana"});
  ASSERT_EQ(w.size(), 4u);
  // 338 / 4 = 84.5 degrees each, from 11 up to 349.
  const double bounds[][2] = {{11, 95.5}, {95.5, 180}, {180, 264.5}, {264.5, 349}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(w[i].start_deg, bounds[i][0]) << i;
    EXPECT_DOUBLE_EQ(w[i].end_deg, bounds[i][1]) << i;
    EXPECT_FALSE(w[i].owner) << i;
  }
  EXPECT_EQ(w[2].sector, "referrals");
}

TEST(RadarSectorWedges, TeamWedgeIsSplitAmongItsMembers) {
  const auto w = radar_sector_spans({"organic", "team", "referrals", "paid"}, {"ana", "bo"});
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[1].sector, "team");
  EXPECT_EQ(w[1].owner, "ana");
  EXPECT_DOUBLE_EQ(w[1].start_deg, 95.5);
  // The 84.5-degree team wedge is shared by two, 42.25 degrees each.
  EXPECT_DOUBLE_EQ(w[1].end_deg, 95.5 + 42.25);
  EXPECT_EQ(w[2].owner, "bo");
  EXPECT_DOUBLE_EQ(w[2].start_deg, 95.5 + 42.25);
  EXPECT_DOUBLE_EQ(w[2].end_deg, 180);
  EXPECT_EQ(w[3].sector, "referrals");

  // Without members the team keeps one wedge without an owner.
  const auto alone = radar_sector_spans({"team"}, {});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_FALSE(alone[0].owner);
  EXPECT_DOUBLE_EQ(alone[0].end_deg, 349);
  // Members alone make no wedge; there has to be a "team" sector to split.
  EXPECT_TRUE(radar_sector_spans({}, {"ana"}).empty());
}

TEST(BandPath, QuarterAndLargeArcs) {
  EXPECT_EQ(ring_sector_path(40, 88, 0, 90), "M0 -88A88 88 0 0 1 88 0L40 0A40 40 0 0 0 0 -40Z");
  // The wedge spans 338 degrees, so both arcs carry the large flag; 88 sin 11° gives the 16.79.
  EXPECT_EQ(ring_sector_path(40, 88, 11, 349),
            "M16.79 -86.38A88 88 0 1 1 -16.79 -86.38L-7.63 -39.27A40 40 0 1 0 7.63 -39.27Z");
  // Exactly 180 degrees is not a large arc.
  EXPECT_EQ(ring_sector_path(10, 20, 0, 180), "M0 -20A20 20 0 0 1 0 20L0 10A10 10 0 0 0 0 -10Z");
}

}  // namespace
}  // namespace tavrin::decisions
