#include "decisions/other_editions/naf_draw/radar/radar_dots.h"
#include "decisions/other_editions/naf_draw/radar/radar_test_parties.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

TEST(SlugJitter, FnvOverScalarValuesNotBytes) {
  EXPECT_DOUBLE_EQ(slug_jitter(""), 0.261);
  EXPECT_DOUBLE_EQ(slug_jitter("é"), 0.54);  // over its UTF-8 bytes it would be 0.617
  EXPECT_DOUBLE_EQ(slug_jitter("acme"), 0.615);
  EXPECT_DOUBLE_EQ(slug_jitter("ana"), 0.341);
  EXPECT_EQ(slug_jitter("acme"), slug_jitter(std::string("ac") + "me"));
  EXPECT_NE(slug_jitter("ana"), slug_jitter("bo"));
}

TEST(RadarDots, MovesThenStuckThenExtrasEachSlugOnce) {
  const std::vector<PlacedParty> parties = {
      radar_test::placed("rose", "organic", 4),    radar_test::placed("acme", "team", 3, "bo"),
      radar_test::placed("solo", "team", 2),       radar_test::placed("kit", "paid", 1),
      radar_test::placed("zed", "team", 5, "ana"),
  };
  const std::vector<Move> moves = {
      {"rose", "Rose", "organic", 2, 4, {}},          // moved inwards
      {"fell", "Fell", "organic", 4, 2, {}},          // moved outwards: no dot
      {"acme", "Acme", "team", std::nullopt, 3, {}},  // new
      {"idle", "Idle", "paid", std::nullopt, 0, {}},  // new in ring 0: no dot
  };
  const std::vector<Quiet> stuck = {
      {"rose", "Rose", 4, {}, 30},    // moved already: one dot only
      {"ghost", "Ghost", 2, {}, 30},  // no placed party: no dot, slug taken
      {"solo", "Solo", 2, {}, 40},
  };
  RadarScreen screen;
  screen.parties = parties;
  screen.stuck = stuck;
  screen.moves = moves;
  const auto dots = radar_dots(screen, {"zed", "ghost", "kit", "rose", "nobody"});

  ASSERT_EQ(dots.size(), 5u);
  EXPECT_EQ(dots[0], (RadarDot{2, "rose", "Rose", "organic", std::nullopt, 4, slug_jitter("rose"),
                               DotReason::moved_inwards}));
  EXPECT_EQ(dots[1], (RadarDot{std::nullopt, "acme", "Acme", "team", "bo", 3, slug_jitter("acme"),
                               DotReason::is_new}));
  // A team party without an owner gets none.
  EXPECT_EQ(dots[2], (RadarDot{std::nullopt, "solo", "Solo", "team", std::nullopt, 2, slug_jitter("solo"),
                               DotReason::stuck}));
  // Extras in ascending order, named and placed from the summary.
  EXPECT_EQ(dots[3], (RadarDot{std::nullopt, "kit", "Name of kit", "paid", std::nullopt, 1,
                               slug_jitter("kit"), DotReason::listed}));
  EXPECT_EQ(dots[4], (RadarDot{std::nullopt, "zed", "Name of zed", "team", "ana", 5, slug_jitter("zed"),
                               DotReason::listed}));
  for (const auto& d : dots) {
    EXPECT_GE(d.jitter, 0.2);
    EXPECT_LT(d.jitter, 0.8);
  }
}

}  // namespace
}  // namespace tavrin::decisions
