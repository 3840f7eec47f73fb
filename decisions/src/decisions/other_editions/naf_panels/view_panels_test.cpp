/*
 * Checks which panels each view name yields. The two views assembled in place are compared with
 * their full JSON, the map and board with what their own builders return for the same input, and
 * the stages by one key.
 */
#include "decisions/other_editions/naf_panels/view_panels.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/other_editions/naf_draw/entry.h"
#include "decisions/other_editions/naf_panels/board_panels.h"
#include "decisions/other_editions/naf_panels/panel_test_support.h"
#include "decisions/other_editions/naf_panels/radar_panels.h"

namespace tavrin::decisions {
namespace {

using nlohmann::json;

TEST(ViewPanels, EachViewItsPanelsAndNoneForAnyOtherName) {
  const SchemeWords words = panel_tests::brimlo_words_for_tests();
  const MapScreen screen = panel_tests::growth_screen();
  ViewOpts options;
  options.show_people = true;
  // Only the view name varies; the options, words and screen stay the same, so a difference in the
  // result comes from the name.
  auto panels = [&](std::string_view view) {
    return build_view_panels(view, options, words, UiLocale{}, screen, {});
  };
  EXPECT_EQ(panels("network"), json::parse(R"({"show_people":{"label":"Show named people","on":true},
                "show_archived":{"label":"Show archived","on":false},
                "legend":"Filled circle: a place you own · open circle: a page, post, issue or event · dashed: planned, not yours, or not counted · grey dashed: anonymous visitors · line width: people who followed it",
                "hint":"Click a thing to see its numbers and where they come from. Thicker lines carried more people; dashed lines exist but nothing counts them."})"));
  EXPECT_EQ(panels("lifelines"), json::parse(R"({"show_people":{"label":"Show named people","on":true}})"));
  EXPECT_EQ(panels("map"),
            radar_panels_json(build_radar_panels(screen, radar_selection(options), words, UiLocale{})));
  EXPECT_EQ(panels("board"), build_board_panels(screen, UiLocale{}));
  // The arrow reads through the optional, so this line needs "stages" to have panels.
  EXPECT_TRUE(panels("stages")->contains("footer"));
  // Capital letters and the empty name count as unknown: "Map" is not "map".
  for (const char* other : {"Network", "Map", "timeline", ""})
    EXPECT_EQ(panels(other), std::nullopt) << other;
}

}  // namespace
}  // namespace tavrin::decisions
