/*
 * Runs the drawing entry against map fixtures from the source tree and reads its options from
 * JSON. One test crosses maps, words and views to see which combinations draw; another rebuilds a
 * life drawing from the lower-level calls and compares the text. The snapshots are loaded as
 * fixture members, before SetUp decides whether to skip, while the JSON test needs no fixtures and
 * runs either way.
 */
#include "decisions/other_editions/naf_draw/entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/i18n/drawing_words.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_draw/life_svg.h"
#include "decisions/other_editions/naf_graph/build_graph.h"
#include "decisions/other_editions/naf_records/map_view.h"
#include "decisions/other_editions/naf_records/record_test_support.h"

using ::testing::HasSubstr;

namespace tavrin::decisions {
namespace map_views_entry_test {

namespace fs = std::filesystem;

// An unset variable gives an empty snapshot instead of a failure, because the members below call
// this before SetUp can skip, and a path must not be built from a null pointer.
NotesSnapshot fixture(std::string_view scheme) {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  if (!source) return {};
  return record_tests::fixture_notes(fs::path(source) / "decisions/testdata/maps" / scheme);
}

// GoogleTest makes a new object for each test, so both snapshots are read again every time.
class MapViewsEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUOBEL_SOURCE_DIR")) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  }
  NotesSnapshot life_ = fixture("life");
  NotesSnapshot growth_ = fixture("growth");
  // The tavrin words go with the life scheme and the brimlo words with the growth scheme.
  SchemeWords life_words_ = *map_scheme_words(Edition::tavrin);
  SchemeWords growth_words_ = *map_scheme_words(Edition::brimlo);
};

TEST_F(MapViewsEntry, TheWordsEditionChoosesTheScheme) {
  for (const char* view : {"map", "network", "lifelines"}) {
    const auto life = draw_map_views(life_, "home", view, "2025-06-15", life_words_, {}, {});
    ASSERT_TRUE(life) << view;
    EXPECT_TRUE(life->starts_with("<svg ")) << view;
    EXPECT_TRUE(draw_map_views(growth_, "acme", view, "2025-06-15", growth_words_, {}, {})) << view;
    // Each map lies under its own scheme's root only.
    EXPECT_FALSE(draw_map_views(growth_, "acme", view, "2025-06-15", life_words_, {}, {})) << view;
    EXPECT_FALSE(draw_map_views(life_, "home", view, "2025-06-15", growth_words_, {}, {})) << view;
    EXPECT_FALSE(draw_map_views(life_, "nowhere", view, "2025-06-15", life_words_, {}, {})) << view;
    EXPECT_FALSE(draw_map_views(life_, "home", view, "June", life_words_, {}, {})) << view;
  }
  EXPECT_THAT(*draw_map_views(life_, "home", "map", "2025-06-15", life_words_, {}, {}),
              HasSubstr("naf-radar"));
  // View names must match exactly: a capital letter, another word for the picture, a missing "s"
  // and an empty name are all refused.
  for (const char* view : {"Map", "radar", "lifeline", ""})
    EXPECT_FALSE(draw_map_views(life_, "home", view, "2025-06-15", life_words_, {}, {})) << view;
}

TEST_F(MapViewsEntry, GraphViewsCoverEightMonthsBackAndCarryTheOptions) {
  ViewOpts options;
  options.focus_party = "p:grandma";
  options.show_people = true;
  // The repeated id must draw the same as the single "a:x" in the expected settings.
  options.expanded = {"a:x", "a:x"};
  const UiLocale german{"de", "AT"};
  const auto drawn = draw_map_views(life_, "home", "lifelines", "2025-06-15", life_words_, german, options);
  ASSERT_TRUE(drawn);

  // The window start and the 14 days are written out instead of taken from the entry, so this side
  // does not follow a change made there.
  const auto graph =
      build_map_graph(life_map_scheme(), life_, "home", "2024-10-01", "2025-06-15", life_words_.ring_labels);
  const auto screen =
      build_map_view(life_map_scheme(), life_, "home", "2025-06-15", 14, life_words_.ring_labels);
  ASSERT_TRUE(graph && screen);
  LifeSettings settings = life_drawing_settings(*screen);
  settings.show_people = true;
  settings.focus = focus_set(*graph, "p:grandma");
  settings.focus_party = "p:grandma";
  settings.expanded = {"a:x"};
  settings.today = "2025-06-15";
  DrawingWords texts = english_drawing_words(life_words_);
  texts.language = "de";
  texts.region = "AT";
  // Comparing whole drawings notices a lost option only where that option changes the SVG for this
  // map.
  EXPECT_EQ(*drawn, draw_life_svg(*graph, settings, texts));
}

TEST(ViewOptsJson, EveryKeyMayBeLeftOut) {
  const auto empty = codec::from_json_value<ViewOpts>(nlohmann::json::object());
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_FALSE(empty->kind || empty->who_pays || empty->inner_open || empty->selection ||
               empty->show_people || empty->show_archived || empty->focus_party || !empty->expanded.empty() ||
               empty->sector);
  const auto full = codec::from_json_value<ViewOpts>(nlohmann::json::parse(
      R"({"kind":"friend","who_pays":true,"selection":{"Centre":null},"focus_party":"p:ana","expanded":["a:mill"]})"));
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->focus_party, "p:ana");
  EXPECT_EQ(full->expanded, std::vector<std::string>{"a:mill"});
  // The selection stays raw JSON at this stage; what it holds is not interpreted while the options
  // are read.
  EXPECT_TRUE(full->who_pays && full->selection && full->selection->is_object());
  // A default stands in for a missing key only: a key that is present with the wrong type fails
  // the whole read.
  EXPECT_FALSE(codec::from_json_value<ViewOpts>(nlohmann::json::parse(R"({"show_people":"yes"})")));
}

}  // namespace map_views_entry_test
}  // namespace tavrin::decisions
