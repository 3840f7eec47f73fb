#include "decisions/other_editions/naf_draw/life_span.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_draw/svg_text.h"
#include "decisions/other_editions/naf_graph/map_graph.h"
#include "decisions/other_editions/naf_records/naf_date.h"

namespace tavrin::decisions {
namespace life_span_test {

std::int64_t day(std::string_view text) {
  return *naf_parse_date(text);
}

TEST(LifeSpan, WindowStartIsTheFirstOfTheMonthEightMonthsBack) {
  const struct {
    std::string_view date, start;
  } cases[] = {
      {"2026-01-15", "2025-05-01"},
      {"2025-09-30", "2025-01-01"},
      {"2025-08-31", "2024-12-01"},
      {"2025-03-14T09:00", "2024-07-01"},  // read on its first ten characters
      {"0000-03-01", "-001-07-01"},        // before year 0: the year keeps its sign
      {"soon", "soon"},
      {"2025-13-01", "2025-13-01"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(life_window_start(c.date), c.start) << c.date;
}

AssetNode planned_asset(std::string slug, std::optional<std::string> planned) {
  AssetNode a;
  a.id = "a:" + slug;
  a.slug = std::move(slug);
  a.planned = std::move(planned);
  return a;
}

MapGraph graph_from(std::string from) {
  MapGraph g;
  g.from = std::move(from);
  g.to = "2026-01-15";
  PartyNode ana;
  ana.id = "p:ana";
  ana.first_touch = "2025-12-20";
  PartyNode bo;
  bo.id = "p:bo";
  bo.first_touch = "someday";
  g.nodes = {{ProductNode{"product", "Life"}}, {ana}, {bo}};
  return g;
}

TEST(LifeSpan, WithoutFocusRunsMonthlyToFourMonthsPastTodayOrTwoWeeksPastThePlans) {
  MapGraph g = graph_from("2025-05-01");
  TimeSpan span = life_time_span(g, "2026-01-15", std::nullopt);
  EXPECT_EQ(span, (TimeSpan{day("2025-05-01"), day("2026-05-15"), TickScale::Months}));
  EXPECT_EQ(svg_num(life_pos(span, day("2026-01-15"))), "755.7");
  EXPECT_EQ(svg_num(life_pos(span, day("2025-06-01"))), "310.53");
  EXPECT_EQ(life_pos(span, day("2025-01-01")), 250);  // held at the edges
  EXPECT_EQ(life_pos(span, day("2027-01-01")), 990);

  // Plans that do not read, or end before today + 106 days, leave the end alone.
  g.nodes.push_back({planned_asset("talk", "not yet")});
  g.nodes.push_back({planned_asset("trip", "2026-02-01")});
  EXPECT_EQ(life_time_span(g, "2026-01-15", std::nullopt).end, day("2026-05-15"));
  g.nodes.push_back({planned_asset("move", "2026-09-01")});
  EXPECT_EQ(life_time_span(g, "2026-01-15", std::nullopt).end, day("2026-09-15"));
}

TEST(LifeSpan, AFocusedPartyWithAFirstTouchGivesWeeksAroundIt) {
  const MapGraph g = graph_from("2025-05-01");
  EXPECT_EQ(life_time_span(g, "2026-01-15", "p:ana"),
            (TimeSpan{day("2025-11-29"), day("2026-02-26"), TickScale::Weeks}));
  // Not before the graph's own start.
  EXPECT_EQ(life_time_span(graph_from("2025-12-10"), "2026-01-15", "p:ana").start, day("2025-12-10"));
  // A first touch that does not read, or a node that is not there, falls back to months.
  EXPECT_EQ(life_time_span(g, "2026-01-15", "p:bo").scale, TickScale::Months);
  EXPECT_EQ(life_time_span(g, "2026-01-15", "p:nobody").scale, TickScale::Months);
}

TEST(LifeSpan, NothingToDrawWhenTheStartOrTodayDoesNotRead) {
  EXPECT_EQ(life_time_span(graph_from("May"), "2026-01-15", std::nullopt).scale, TickScale::None);
  EXPECT_EQ(life_time_span(graph_from("2025-05-01"), "today", "p:ana").scale, TickScale::None);
  // A span shorter than a day still places days on the axis.
  const TimeSpan one{10, 10, TickScale::Weeks};
  EXPECT_EQ(life_pos(one, 10), 250);
  EXPECT_EQ(life_pos(one, 11), 990);
}

}  // namespace life_span_test
}  // namespace tavrin::decisions
