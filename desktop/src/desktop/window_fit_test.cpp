#include "desktop/window_fit.h"

#include <gtest/gtest.h>

namespace tavrin::desktop {
namespace {

TEST(WindowFit, ShrinksAndCentresOnlyAWindowThatDoesNotFit) {
  // A 1080 x 760 window with a 16 x 39 frame on a 1280 x 720 work area.
  auto fit = fit_window({1080, 760}, {1096, 799}, {0, 0}, {1280, 720});
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->size, (WindowSize{1080, 681}));
  EXPECT_EQ(fit->position, (WindowPoint{92, 0}));
  EXPECT_EQ(fit->log, "inner 1080x760 + frame 16x39 would not fit work area 1280x720; opening 1080x681");

  EXPECT_FALSE(fit_window({1080, 760}, {1096, 799}, {0, 0}, {1920, 1040}).has_value());
}

TEST(WindowFit, NeverBelowTheMinimumAndUnknownWorkAreas) {
  auto tiny = fit_window({1080, 760}, {1080, 760}, {100, 50}, {640, 400});
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(tiny->size, (WindowSize{720, 528}));
  EXPECT_EQ(tiny->position, (WindowPoint{100, 50}));  // a negative spare counts as 0

  // No monitor: the sizes stay as they are.
  EXPECT_FALSE(fit_window({1080, 760}, {1080, 760}, {0, 0}, {0, 0}).has_value());
  // A known width only: shrunk, but the shell centres it.
  auto half = fit_window({1080, 760}, {1080, 760}, {0, 0}, {900, 0});
  ASSERT_TRUE(half.has_value());
  EXPECT_EQ(half->size, (WindowSize{900, 760}));
  EXPECT_FALSE(half->position.has_value());
}

}  // namespace
}  // namespace tavrin::desktop
