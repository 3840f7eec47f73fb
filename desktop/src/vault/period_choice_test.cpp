/*
 * Runs the choice of the opening period and the stepping between periods over tables of cases,
 * then pins the JSON text of both answers. Each table is walked by a loop that prints the case's
 * description or period on failure. The runs are built in memory, so no index is needed.
 */
#include "vault/period_choice.h"

#include <gtest/gtest.h>

namespace tavrin::desktop::vault {
namespace {

// Fills the run by position, so it relies on the order period, status, update time in
// PeriodCloseRun.
PeriodCloseRun opening_run(std::string period, std::optional<std::string> status,
                           std::optional<std::string> at) {
  return {std::move(period), std::move(status), std::move(at)};
}

TEST(OpeningPeriod, ChosenThenLatestOpenThenLatestThenFallback) {
  // Shared by the first four cases: August is open, September is done but was updated later. An
  // answer of August therefore shows that being open outranks being recent.
  const std::vector<PeriodCloseRun> review_and_done = {
      opening_run("2025-08", "review", "2025-09-02T08:00:00Z"),
      opening_run("2025-09", "done", "2025-10-01T08:00:00Z"),
  };
  struct Case {
    const char* what;
    std::vector<PeriodCloseRun> runs;
    std::optional<std::string> chosen;
    OpeningChoice want;
  };
  // The first case pads the period with a no-break space, which counts as white space here. The
  // escape takes exactly four hex digits, so the 2025 after it stays text.
  const Case cases[] = {
      {"a chosen period is answered stripped", review_and_done, " \u00a02025-09\t", {"2025-09", true}},
      {"a chosen period no run has is dropped", review_and_done, "2024-01", {"2025-08", true}},
      {"a blank chosen period is dropped", review_and_done, "  ", {"2025-08", true}},
      {"an open run wins over a later done one", review_and_done, std::nullopt, {"2025-08", true}},
      {"equal update times: the greater period",
       {opening_run("2025-02", "running", "2025-03-01T00:00:00Z"),
        opening_run("2025-03", "review", "2025-03-01T00:00:00Z"),
        opening_run("2025-01", "review", "2025-03-01T00:00:00Z")},
       std::nullopt,
       {"2025-03", true}},
      {"\"Done\" is open: the test is exact",
       {opening_run("2025-05", "done", "2025-07-01T00:00:00Z"),
        opening_run("2025-04", "Done", "2025-05-01T00:00:00Z")},
       std::nullopt,
       {"2025-04", true}},
      {"no status counts as open and a missing time as the oldest",
       {opening_run("2025-06", std::nullopt, std::nullopt),
        opening_run("2025-01", "done", "2025-02-01T00:00:00Z")},
       std::nullopt,
       {"2025-06", true}},
      {"every run done: the latest of all",
       {opening_run("2025-05", "done", "2025-06-01T00:00:00Z"),
        opening_run("2025-04", "done", "2025-07-01T00:00:00Z")},
       std::nullopt,
       {"2025-04", true}},
      {"a full tie keeps the earlier in the list",
       {opening_run("2025-07", "review", "x"), opening_run("2025-07", "review", "x")},
       std::nullopt,
       {"2025-07", true}},
      {"no runs: the fallback unchanged", {}, "2025-08", {" 2026-01 ", false}},
  };
  // Every case gets the same padded fallback, but only the one without runs returns it, and with
  // its spaces intact.
  for (const Case& c : cases) {
    const OpeningChoice got = choose_opening_period(c.runs, c.chosen, " 2026-01 ");
    EXPECT_EQ(got.period, c.want.period) << c.what;
    EXPECT_EQ(got.established, c.want.established) << c.what;
  }
  EXPECT_EQ(opening_choice_json({"2025-08", true}), R"({"period":"2025-08","established":true})");
}

TEST(PeriodStepper, StepsOnlyBetweenPeriodsOfOneKind) {
  EXPECT_EQ(period_kind("2025"), PeriodKind::year);
  // The sign is one of the four characters, so three digits after a plus or minus still make a
  // year.
  EXPECT_EQ(period_kind("+123"), PeriodKind::year);
  EXPECT_EQ(period_kind("-999"), PeriodKind::year);
  EXPECT_EQ(period_kind("20x5"), PeriodKind::other);
  EXPECT_EQ(period_kind("2025-Q3"), PeriodKind::quarter);
  // The search for "-Q" minds the case, so a small q leaves the period among the others.
  EXPECT_EQ(period_kind("2025-q3"), PeriodKind::other);
  EXPECT_EQ(period_kind("2025-09"), PeriodKind::other);

  struct Case {
    std::vector<std::string> runs;
    const char* period;
    std::optional<std::string> back, forward;
  };
  // In the first case "2025-03" and "2026-Q1" both sort above "2025", yet forward is none because
  // neither is a year.
  const Case cases[] = {
      {{"2024", "2025", "2025-03", "2026-Q1"}, "2025", "2024", std::nullopt},
      {{"2025-01", "2025-03", "2025-05", "2025-Q2"}, "2025-03", "2025-01", "2025-05"},
      // Repeats, blanks and padded run periods; the current one stripped before comparing.
      {{" 2025-Q1 ", "2025-Q3", "2025-Q3", "", "2025-Q4"}, " 2025-Q2", "2025-Q1", "2025-Q3"},
      // A period no run has still finds its neighbours.
      {{"2023", "2026"}, "2025", "2023", "2026"},
      {{"2025-01", "2025-02"}, "  ", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const PeriodSteps got = period_steps(c.runs, c.period);
    EXPECT_EQ(got.back, c.back) << c.period;
    EXPECT_EQ(got.forward, c.forward) << c.period;
  }
  // The count is passed straight through; it isn't worked out from the arrows.
  EXPECT_EQ(stepper_json("2025-09", {"2025-08", std::nullopt}, 3),
            R"({"label":"September 2025","back":"2025-08","forward":null,"known_count":3})");
  // The label reads a small q as a quarter although period_kind doesn't. Absent neighbours are
  // written as null, not left out.
  EXPECT_EQ(stepper_json("2026-q1", {}, 0),
            R"({"label":"Q1 2026","back":null,"forward":null,"known_count":0})");
}

}  // namespace
}  // namespace tavrin::desktop::vault
