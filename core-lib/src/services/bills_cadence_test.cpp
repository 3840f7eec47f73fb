/*
 * Follows the bills check from its inputs to its wording: the cadence from a note's front matter,
 * the due dates from Markdown tables, the choice between a look, an act and nothing, and the state
 * file that remembers the last of each. The dates are all passed in as values, so the results do
 * not depend on the day the tests run.
 */
#include "services/bills_cadence.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

using timefmt::Date;

// Fixes the year at 2025, when February has 28 days; the day counts in the rows below depend on
// that.
constexpr Date d(int month, int day) { return Date{2025, month, day}; }

// The fallback is 14 days, used for a word, a number too large for 64 bits, an indented key, and a
// key outside the front matter. A negative number is returned as it is.
TEST(BillsCadence, CheckEveryDays) {
  struct Case {
    std::string text;
    std::int64_t days;
  } cases[] = {
      {"---\ncheck_every_days: 7\n---\n", 7},
      {"---\r\ntitle: x\r\ncheck_every_days: \"+9\"\r\n---\r\n", 9},
      {"---\ncheck_every_days: -3\n---\n", -3},
      {"---\ncheck_every_days: weekly\n---\n", 14},
      {"---\ncheck_every_days: 99999999999999999999\n---\n", 14},
      {"---\n check_every_days: 5\n---\n", 14},
      {"---\n---\ncheck_every_days: 5\n", 14},
      {"check_every_days: 5\n", 14},
      {"", 14},
  };
  for (const auto& c : cases) EXPECT_EQ(read_check_every_days(c.text), c.days) << c.text;
}

TEST(BillsCadence, OpenBillDueDates) {
  const std::string bills =
      "# Bills\n\n| Bill | Due | Status |\n|---|---|---|\n"
      "| Rent | 2025-03-10 | found |\n| Power | 10.03.2025 | Found: from the mailbox |\n"
      "| Phone | 2025-03-12 | paid |\n| Water | soon | approved |\n| Gas | 2025-04-01 | LATER |\n| Short |\n\n"
      "| Bill | Amount |\n|---|---|\n| Other | 2025-01-01 |\n";
  // Rent, Power and Gas remain, and two bills due on one day give two entries. Phone is paid,
  // Water has no readable date, Short lacks the cells, and the second table has no Due or Status
  // column. 10.03.2025 is read day first, and the status matches in any case, also with a note
  // after a colon.
  EXPECT_EQ(open_bill_due_dates(bills), (std::vector<Date>{d(3, 10), d(3, 10), d(4, 1)}));
}

TEST(BillsCadence, DecidesLookOrAct) {
  struct Case {
    std::string what;
    Date today;
    // Holds the last look first, then the last act.
    BillsCheckState state;
    // A bill's window opens three days ahead: one due 10 March gives Look on the 6th and Act on
    // the 7th, then Look on the 8th, as the last act already lies in the window. In the overdue
    // row only 13 of 14 days have passed since 20 February, so it is the due date that brings the
    // Act.
    std::vector<Date> due;
    // Zero and below mean an act every day, and 90 is cut to 60: counted from 1 January, 1 March
    // is day 59 and looks, 2 March is day 60 and acts.
    std::int64_t days;
    // Empty means no check tonight, as when a look or an act already carries today's date.
    std::optional<BillsCheck> check;
  } cases[] = {
      {"first night", d(3, 1), {}, {}, 14, BillsCheck::Look},
      {"already looked tonight", d(3, 1), {d(3, 1), d(2, 1)}, {}, 14, std::nullopt},
      {"already acted tonight", d(3, 1), {d(2, 28), d(3, 1)}, {}, 14, std::nullopt},
      {"cadence 0 acts daily", d(3, 2), {d(3, 1), d(3, 1)}, {}, 0, BillsCheck::Act},
      {"negative cadence acts daily", d(3, 2), {d(3, 1), d(3, 1)}, {}, -5, BillsCheck::Act},
      {"90 days are 60: day 59", d(3, 1), {d(2, 28), d(1, 1)}, {}, 90, BillsCheck::Look},
      {"90 days are 60: day 60", d(3, 2), {d(3, 1), d(1, 1)}, {}, 90, BillsCheck::Act},
      {"window not open yet", d(3, 6), {d(3, 5), d(3, 5)}, {d(3, 10)}, 14, BillsCheck::Look},
      {"window opens", d(3, 7), {d(3, 6), d(3, 5)}, {d(3, 10)}, 14, BillsCheck::Act},
      {"acted in the window", d(3, 8), {d(3, 7), d(3, 7)}, {d(3, 10)}, 14, BillsCheck::Look},
      {"overdue bill acts once", d(3, 5), {d(3, 4), d(2, 20)}, {d(3, 1)}, 14, BillsCheck::Act},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_bills_check(c.today, c.state, c.due, c.days), c.check) << c.what;

  const std::string approved = "| Bill | Amount | Due | Status |\n|---|---|---|---|\n| Rent | 900 | 2025-03-10 | approved |\n";
  const std::string found = "| Bill | Amount | Due | Status |\n|---|---|---|---|\n| Rent | 900 | 2025-03-10 | found |\n";
  EXPECT_EQ(approved_bill_upgrades(BillsCheck::Look, approved), BillsCheck::Act);
  EXPECT_EQ(approved_bill_upgrades(BillsCheck::Look, found), BillsCheck::Look);
  // An approved bill raises a Look to an Act, but does not start a check on a night that has none.
  EXPECT_EQ(approved_bill_upgrades(std::nullopt, approved), std::nullopt);
}

TEST(BillsCadence, StateFileAndTexts) {
  ::tavrin::testing::TempDir dir;
  EXPECT_EQ(read_bills_check_state(dir.path()), BillsCheckState{});
  ASSERT_TRUE(write_bills_check_state(dir.path(), {}));
  EXPECT_EQ(::tavrin::testing::read_file(dir.path() / ".quobel/bills-check.json"), "{}");
  const BillsCheckState both{d(3, 8), d(3, 7)};
  ASSERT_TRUE(write_bills_check_state(dir.path(), both));
  EXPECT_EQ(::tavrin::testing::read_file(dir.path() / ".quobel/bills-check.json"),
            "{\n  \"last_look\": \"2025-03-08\",\n  \"last_act\": \"2025-03-07\"\n}");
  EXPECT_EQ(read_bills_check_state(dir.path()), both);
  // A date that is not set is left out of the file, not written as null.
  EXPECT_EQ(bills_check_state_text({std::nullopt, d(3, 7)}), "{\n  \"last_act\": \"2025-03-07\"\n}");
  // Month 13, a number in place of a string, cut-off JSON and an empty file each read as the empty
  // state, not as an error.
  for (const std::string bad : {R"({"last_look":"2025-13-01"})", R"({"last_act":7})", "[", ""}) {
    ::tavrin::testing::write_file(dir.path() / ".quobel/bills-check.json", bad);
    EXPECT_EQ(read_bills_check_state(dir.path()), BillsCheckState{}) << bad;
  }

  EXPECT_TRUE(bills_look_text(d(3, 8)).starts_with("## Tonight is a bills LOOK (2025-03-08)\n\nThe daemon started"));
  EXPECT_TRUE(bills_look_text(d(3, 8)).ends_with("If nothing is new, end the run without a card."));
  EXPECT_EQ(bills_act_text(d(3, 8), 0),
            "## Tonight is a bills ACT check (2025-03-08)\n\nThe daemon started this round for the bills check (bills "
            "plan §2.6, every 0 days or sooner when a bill is due). Start with **one sign-in card and nothing else** "
            "for the bank that holds the e-invoices, then run the bills pass as the skill says (*Bills: seen before "
            "they are due*), and pay every bill whose OK still holds, as *Paying a bill* says: one sign-in for all of "
            "them, each checked against the bank's own summary before it is sent.");
}

}  // namespace
}  // namespace tavrin::services
