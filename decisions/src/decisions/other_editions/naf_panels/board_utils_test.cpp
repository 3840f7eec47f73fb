/*
 * Pins the board rules with a fixed today of 2026-03-10: the edges of the time columns, the text
 * and order of party rows, and the way uncertain counts add up. Expected rows are compared whole,
 * so a change in wording, separator or the moved-closer flag fails a test. Ring names come from
 * the growth scheme through `growth_screen`.
 */
#include "decisions/other_editions/naf_panels/board_utils.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_panels/panel_test_support.h"

namespace tavrin::decisions {
namespace {

TEST(BoardUtils, DueDatesFallIntoTheirColumn) {
  struct Case {
    std::optional<std::string> due;
    int bucket;  // the one column it is in
  };
  // The dates sit on both sides of each edge: 7 and 8 days, 31 and 32, 120 and 121. The last three
  // cases are no date, text too short to be a date, and one a single byte short.
  const Case cases[] = {
      {"2026-03-17", 0}, {"2026-03-18", 1}, {"2026-04-10", 1}, {"2026-04-11", 2},
      {"2026-07-08", 2}, {"2026-07-09", 3}, {"2026-01-29", 0},  // 40 days late
      {std::nullopt, 3}, {"soon", 3},       {"2026-03-1", 3},
  };
  // Trying all four columns per case also proves that an item is in no second column.
  for (const Case& c : cases)
    for (int bucket = 0; bucket < 4; ++bucket)
      EXPECT_EQ(due_in_bucket(c.due, "2026-03-10", bucket), bucket == c.bucket)
          << c.due.value_or("none") << " in " << bucket;
  EXPECT_EQ(days_between_dates("2026-03-10", "2026-03-17T09:00:00Z"), 7);
  EXPECT_EQ(days_between_dates("2026-03-10", "2026-03"), std::nullopt);
}

TEST(BoardUtils, PartyRowsByTheirEventAndTheirMove) {
  const auto screen = panel_tests::growth_screen();
  const auto& rings = screen.summary.rings;
  // Between them the parties cover a move inward, a move outward, a first appearance on ring 2 and
  // on ring 0, a missing event and an unreadable event date.
  const PartyRowInput parties[] = {
      {"Ana", "Customer", 1, 2, PartyRowEvent{"2026-01-29", "met at the fair"}},  // 40 days ago
      {"Bo", "Press", std::nullopt, 2, std::nullopt},                             // new, no event
      {"Cy", "Tester", std::nullopt, 0, PartyRowEvent{"2025-12-24", "saw the site"}},
      {"Di", "Partner", 3, 1, PartyRowEvent{"not a date", "wrote"}},
      {"Ed", "Investor", 2, 3, PartyRowEvent{"2026-02-20", "asked for a demo"}},
  };
  const UiLocale en;
  // Ana's event is 40 days back and Cy's 76, so both fall in column 2. Cy's date carries its year
  // because it is not in the year of the short-date day.
  EXPECT_EQ(party_board_rows(parties, "2026-03-10", "2026-03-10", 2, rings, en),
            (std::vector<BoardRow>{
                {"Ana", "Customer \u00b7 Touched \u2192 Engaged", "29 Jan \u00b7 met at the fair", true},
                {"Cy", "Tester \u00b7 New \u2192 Unaware", "24 Dec 2025 \u00b7 saw the site", false}}));
  // Bo has no event and Di's date does not read, so both fall back to column 0. Di's unreadable
  // date is shown as it was written.
  EXPECT_EQ(party_board_rows(parties, "2026-03-10", "2026-03-10", 0, rings, en),
            (std::vector<BoardRow>{
                {"Bo", "Press \u00b7 New \u2192 Engaged", std::nullopt, true},
                {"Di", "Partner \u00b7 Considering \u2192 Touched", "not a date \u00b7 wrote", false}}));
  // Ed's event is 18 days before today, which gives column 1. The later short-date day changes
  // only the label, which now shows 2026.
  EXPECT_EQ(party_board_rows(parties, "2026-03-10", "2027-01-01", 1, rings, en),
            (std::vector<BoardRow>{{"Ed", "Investor \u00b7 Engaged \u2192 Considering",
                                    "20 Feb 2026 \u00b7 asked for a demo", true}}));
  EXPECT_TRUE(party_board_rows(parties, "2026-03-10", "2026-03-10", 3, rings, en).empty());
  EXPECT_EQ(ring_name(rings, 5), "Started");
  EXPECT_EQ(ring_name({}, 5), "Ring 5");
  // Neither index is in the scheme's rings, so both sides of the arrow use the numbered fallback.
  EXPECT_EQ(ring_movement_text(9, 12, rings, en), "Ring 9 \u2192 Ring 12");
}

TEST(BoardUtils, SumsOfEstimates) {
  struct Case {
    std::vector<Count> counts;
    Count want;
  };
  // One estimate that is not exact is enough to turn the total into a lower bound, and an empty
  // list is unknown, not zero.
  const Case cases[] = {
      {{Count::exact(10), Count::unknown()}, Count::at_least(10)},
      {{Count::exact(10), Count::exact(5)}, Count::exact(15)},
      {{Count::exact(10), Count::at_least(5)}, Count::at_least(15)},
      {{Count::unknown(), Count::unknown()}, Count::unknown()},
      {{}, Count::unknown()},
  };
  for (const Case& c : cases) EXPECT_EQ(sum_estimates(c.counts), c.want);
}

}  // namespace
}  // namespace tavrin::decisions
