/*
 * Exercises the period-close helpers through their public functions: labels and run statuses, rail
 * states and counts, file pairing, story texts and the opening period. Where one function has many
 * inputs the cases sit in a table, and a failure prints the input that caused it. The tests share
 * only a small line builder and no state, so their order does not matter.
 */
#include "decisions/period_close/period_rail.h"

#include <gtest/gtest.h>

#include "decisions/period_close/opening_period.h"
#include "decisions/period_close/period_label.h"
#include "decisions/period_close/story_plan.h"

namespace tavrin::decisions {
namespace {

// Sets the three fields the pairing reads: vendor, staged name and receipt path. The kind plays no
// part in it.
MaterialLine rail_line(std::optional<std::string> vendor, std::optional<std::string> staged_as = std::nullopt,
                       std::optional<std::string> receipt = std::nullopt) {
  MaterialLine line;
  line.kind = "transaction";
  line.vendor = std::move(vendor);
  line.staged_as = std::move(staged_as);
  line.receipt_path = std::move(receipt);
  return line;
}

TEST(PeriodRailTest, PeriodLabelsAndRunStatuses) {
  struct Case {
    const char* period;
    const char* label;
    const char* month_only;
  };
  // Each row runs with and without month_only, which changes only rows that name a month. "+026-5"
  // shows that the year part needs four characters but not four digits, that the month needs no
  // padding, and that the year prints as plain 26.
  const Case cases[] = {
      {"2026", "2026", "2026"},
      {" 2026-05 ", "May 2026", "May"},
      {"2026-Q4", "Q4 2026", "Q4 2026"},
      {"2026-q2", "Q2 2026", "Q2 2026"},
      {"2026-Q5", "2026-Q5", "2026-Q5"},
      {"2026-13", "2026-13", "2026-13"},
      {"2026-05-01", "2026-05-01", "2026-05-01"},
      {"spring", "spring", "spring"},
      {"  ", "  ", "  "},
      {"+026-5", "May 26", "May"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(period_display_label(c.period, false), c.label) << c.period;
    EXPECT_EQ(period_display_label(c.period, true), c.month_only) << c.period;
  }
  EXPECT_EQ(parse_close_run_status("Sent"), CloseRunStatus::sent);
  EXPECT_EQ(parse_close_run_status("REVIEW"), CloseRunStatus::review);
  EXPECT_EQ(parse_close_run_status("done"), CloseRunStatus::done);
  // The word is lower-cased but not trimmed, so the leading space stops it from matching.
  EXPECT_EQ(parse_close_run_status(" done"), CloseRunStatus::in_progress);
  EXPECT_EQ(parse_close_run_status(std::nullopt), CloseRunStatus::in_progress);
}

TEST(PeriodRailTest, RailStatesAndGroups) {
  using Kind = EvidenceSource::Kind;
  // An asking deliverable stays on the rail without a file.
  EXPECT_EQ(period_rail_line_state("deliverable", std::nullopt, "asking", false),
            (EvidenceSource{Kind::login, ""}));
  // The same line twice with only the staged file changed: without it the deliverable is skipped,
  // with it the source decides.
  EXPECT_EQ(period_rail_line_state("deliverable", "Gmail", "collecting", false), std::nullopt);
  EXPECT_EQ(period_rail_line_state("deliverable", "Gmail", "collecting", true),
            (EvidenceSource{Kind::mail, ""}));
  // Exclusion wins even when a file is staged, and spaces or case in the status do not hide it.
  EXPECT_EQ(period_rail_line_state("receipt", "Gmail", " EXCLUDED ", true), std::nullopt);
  EXPECT_EQ(period_rail_line_state(std::nullopt, "Manual", std::nullopt, false),
            (EvidenceSource{Kind::other, "Manual"}));

  // The empty state in the middle belongs to no group, so Mail counts 2.
  const std::vector<RailLineState> states = {EvidenceSource{Kind::mail, ""}, std::nullopt,
                                             EvidenceSource{Kind::mail, ""}, EvidenceSource{Kind::bank, ""}};
  EXPECT_EQ(rail_group_count(states, {"Mail", Kind::mail}), (std::pair<std::string, std::size_t>{"Mail", 2}));
  // A group with no lines gives no pair at all, not a pair with 0.
  EXPECT_EQ(rail_group_count(states, {"Photos", Kind::photos}), std::nullopt);
}

TEST(PeriodRailTest, StagedFilesPairWithLines) {
  using Files = std::vector<std::optional<std::string>>;
  // Two names hold "acme" once lower-cased. The staged name takes the first in pass 1, which
  // leaves "acme-invoice.pdf" to the vendor word, although the vendor's line stands first in the
  // list.
  const std::vector<std::string> files = {"2026-06-02-ACME-invoice.pdf", "scan.PDF", "acme-invoice.pdf",
                                          "loose.txt"};
  // Pass 1 by the staged name, pass 2 by the receipt's file name, pass 3 by the vendor's word.
  EXPECT_EQ(match_staged_files({rail_line("Acme Hosting"), rail_line("X", " 2026-06-02-acme-INVOICE.pdf "),
                                rail_line("Y", std::nullopt, "C:\\docs\\SCAN.pdf")},
                               files),
            (Files{"acme-invoice.pdf", "2026-06-02-ACME-invoice.pdf", "scan.PDF"}));
  // A file given in pass 1 is not given again.
  EXPECT_EQ(match_staged_files({rail_line("A", "scan.pdf"), rail_line("B", "SCAN.pdf"),
                                rail_line("C", std::nullopt, "x/scan.pdf"), rail_line("Scan")},
                               {"scan.pdf"}),
            (Files{"scan.pdf", std::nullopt, std::nullopt, std::nullopt}));
  // Equal first words: the earlier line; a longer word wins.
  EXPECT_EQ(match_staged_files({rail_line("Acme"), rail_line("Acme Tools")}, {"acme-invoice.pdf"}),
            (Files{"acme-invoice.pdf", std::nullopt}));
  // Both words occur in the file name; "acme" wins by length although "Ac" comes first.
  EXPECT_EQ(match_staged_files({rail_line("Ac"), rail_line("Acme")}, {"acme-invoice.pdf"}),
            (Files{std::nullopt, "acme-invoice.pdf"}));
  // A line that names a file it does not get stays out of the vendor pass.
  EXPECT_EQ(match_staged_files({rail_line("Acme", "gone.pdf"), rail_line("  ")}, {"acme.pdf"}),
            (Files{std::nullopt, std::nullopt}));
}

TEST(PeriodRailTest, StoryPlan) {
  EXPECT_EQ(parse_year_month("26-5"), (std::pair<std::int32_t, int>{26, 5}));
  // What follows the first dash, "05-01", is not a number.
  EXPECT_EQ(parse_year_month("2026-05-01"), std::nullopt);
  EXPECT_EQ(parse_year_month("2026-13"), std::nullopt);
  EXPECT_EQ(story_month_title("2026-05"), "May 2026");
  EXPECT_EQ(story_month_title("someday"), "someday");
  // The blank line before the title is passed over, and the archive heading goes along with its
  // text.
  EXPECT_EQ(story_body("\n# May\nWe moved.\n## From the archive\nold"), "We moved.");
  // "## Notes" is not a title, since a title starts with one '#' and a space. The archive heading
  // matches despite the spaces around it.
  EXPECT_EQ(story_body("## Notes\nkept\n  ## From the archive  \nold"), "## Notes\nkept");
  // Only the first non-blank line can be the title.
  EXPECT_EQ(story_body("intro\n# Not a title\n"), "intro\n# Not a title");
  EXPECT_EQ(people_line({{"Eva", "sister"}, {"Bo", std::nullopt}, {"Al", ""}}), "Eva (sister), Bo, Al");
}

TEST(PeriodRailTest, OpeningPeriod) {
  using Kind = OpeningPeriod::Kind;
  using timefmt::Date;
  struct Case {
    Date today;
    std::vector<std::string> known;
    std::optional<OpeningPeriod> expected;
  };
  // From 1 February 2027 to 31 March is 27 + 31 = 58 days. "spring" counts as a month key but has
  // no successor, so the current month is offered. 31 April gives nothing, with or without known
  // keys. With "2025-12" known in March, January comes before February.
  const Case cases[] = {
      {{2026, 5, 14}, {}, OpeningPeriod{Kind::just_ended, "2026-04", 0}},
      {{2026, 1, 3}, {}, OpeningPeriod{Kind::just_ended, "2025-12", 0}},
      {{2026, 5, 14}, {"2026-03"}, OpeningPeriod{Kind::not_started, "2026-04", 0}},
      {{2026, 5, 14}, {"2026-04", "2026-03"}, OpeningPeriod{Kind::closes, "2026-05", 17}},
      {{2026, 7, 10}, {"2026-Q1"}, OpeningPeriod{Kind::not_started, "2026-Q2", 0}},
      {{2027, 2, 1}, {"2026-Q4"}, OpeningPeriod{Kind::closes, "2027-Q1", 58}},
      {{2026, 12, 31}, {"2025"}, OpeningPeriod{Kind::closes, "2026", 0}},
      {{2026, 5, 14}, {"spring"}, OpeningPeriod{Kind::closes, "2026-05", 17}},
      {{2026, 4, 31}, {}, std::nullopt},
      {{2026, 4, 31}, {"2026-03"}, std::nullopt},
      {{2026, 3, 5}, {"2025-12"}, OpeningPeriod{Kind::not_started, "2026-01", 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(opening_period(c.today, c.known), c.expected)
        << c.today.year << "-" << c.today.month << "-" << c.today.day;

  const OpeningPeriod april{Kind::just_ended, "2026-04", 0};
  EXPECT_EQ(opening_period_line(april),
            "April has just ended, so I'd start there. Say the word if it should be a different month, a "
            "quarter, or a "
            "year \xE2\x80\x94 or somewhere further back.");
  EXPECT_EQ(start_period_label(april), "Start April");
  EXPECT_EQ(opening_period_line({Kind::not_started, "2026-04", 0}),
            "April has ended, and I haven't started on it yet.");
  EXPECT_EQ(opening_period_line({Kind::closes, "2026-05", 17}),
            "May closes in 17 days. Start it whenever you're ready.");
  // One day left reads as "tomorrow", and a quarter keeps its year where a month drops it.
  EXPECT_EQ(opening_period_line({Kind::closes, "2026-Q2", 1}),
            "Q2 2026 closes tomorrow. Start it whenever you're ready.");
  EXPECT_EQ(opening_period_line({Kind::closes, "2026", 0}),
            "2026 closes today. Start it whenever you're ready.");
  EXPECT_EQ(start_period_label({Kind::closes, "2026", 0}), "Start 2026");

  EXPECT_EQ(period_key_granularity("+202"), PeriodGranularity::year);
  // 2026 is not a leap year, so 29 February does not exist; in 2024 it does, and the quarter
  // before it lies in 2023.
  EXPECT_EQ(previous_period_key({2026, 2, 29}, PeriodGranularity::month), std::nullopt);
  EXPECT_EQ(previous_period_key({2024, 2, 29}, PeriodGranularity::quarter), "2023-Q4");
  EXPECT_EQ(previous_period_key({2026, 8, 1}, PeriodGranularity::quarter), "2026-Q2");
}

}  // namespace
}  // namespace tavrin::decisions
