#include "decisions/money_round/bills.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using Problems = std::vector<std::string>;

const std::string kWords =
    "found, asked, later, approved, scheduled, paid, declined, yours, automatic, failed";

TEST(BillsTest, DueDates) {
  for (const char* ok :
       {"2026-01-05", "2026-1-5", "+202-01-01", "2026-02-31", " 2026-12-31 ", "2026-+1-01", "2026-001-01"})
    EXPECT_TRUE(is_due_date(ok)) << ok;
  for (const char* bad : {"2026-13-01", "2026-00-10", "26-01-01", "2026/01/01", "2026-01-01-x", "",
                          "2026-01-32", "2026-01-", "abcd-01-01", "2026-01-01T09:00"})
    EXPECT_FALSE(is_due_date(bad)) << bad;
}

TEST(BillsTest, SplitsTheCurrency) {
  using Split = std::pair<std::string, std::optional<std::string>>;
  EXPECT_EQ(split_amount_currency(" 1 250.00 SEK "), (Split{"1 250.00", "SEK"}));
  EXPECT_EQ(split_amount_currency("295.00 EUR"), (Split{"295.00", "EUR"}));
  EXPECT_EQ(split_amount_currency("295.00 eur"), (Split{"295.00 eur", std::nullopt}));
  EXPECT_EQ(split_amount_currency("295.00 EURO"), (Split{"295.00 EURO", std::nullopt}));
  EXPECT_EQ(split_amount_currency("SEK"), (Split{"SEK", std::nullopt}));
}

TEST(BillsTest, ReadsRowsOfEveryBillsTable) {
  const auto rows = parse_bills_rows(
      "| Bill | Amount | Due | From | Status | Row |\n|---|---|---|---|---|---|\n"
      "| Power | 1 250.00 SEK | 2026-11-04 | mail | Scheduled: 4.11.2026 | |\n"
      "| | 5 | 2026-11-04 | | paid | |\n"
      "| Rent | €1 234,50 | 2026-11-01 | app | paid later | r-17 |\n\n"
      "| bill | note |\n|-|-|\n| Skipped | no status column |\n\n"
      "| status | BILL |\n|-|-|\n| automatic | Phone |\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (BillRow{.amount_cents = 125000,
                              .bill = "Power",
                              .amount_text = "1 250.00 SEK",
                              .due = "2026-11-04",
                              .from = "mail",
                              .status_word = "Scheduled",
                              .status_detail = "4.11.2026",
                              .row = "",
                              .currency = "SEK",
                              .status = BillStatus::Scheduled}));
  EXPECT_EQ(rows[1].bill, "Rent");
  EXPECT_EQ(rows[1].amount_cents, 123450);
  EXPECT_EQ(rows[1].status_word, "paid later");
  EXPECT_EQ(rows[1].status, std::nullopt);
  EXPECT_EQ(rows[1].row, "r-17");
  EXPECT_EQ(rows[2].bill, "Phone");
  EXPECT_EQ(rows[2].status, BillStatus::Automatic);
  EXPECT_EQ(rows[2].due, "");
}

TEST(BillsTest, TableProblems) {
  struct Case {
    const char* name;
    std::string text;
    Problems want;
  };
  const Case cases[] = {
      {"blank", " \n \n", {}},
      {"no bills table",
       "# Bills\n| payee | amount |\n|-|-|\n| x | 1 |\n",
       {"`bills.md` has no table with the headers `| bill | amount | due | from | status | row |`, so the "
        "app shows no "
        "bills at all"}},
      {"only bill and status",
       "| BILL | Status |\n|--|--|\n| Power | nope |\n",
       {"`bills.md` has no `amount` column", "`bills.md` has no `due` column",
        "`bills.md` has no `from` column", "`bills.md` has no `row` column",
        "`Power`: due `` is not a `YYYY-MM-DD` date", "`Power`: status `nope` is not one of " + kWords}},
      {"no status column",
       "| bill | amount | due | from | row |\n|-|-|-|-|-|\n| Power | x | never | | |\n",
       {"`bills.md` has no `status` column"}},
      {"row problems",
       "| bill | amount | due | from | status | row |\n|-|-|-|-|-|-|\n"
       "| Power | 10 | 2026-13-01 | mail | paid later | |\n"
       "| Rent | 10 | 2026-11-01 | mail |  | |\n"
       "| Water | 10 | 2026-11-01 | mail | PAID: r-3 | r-3 |\n",
       {"`Power`: due `2026-13-01` is not a `YYYY-MM-DD` date",
        "`Power`: status `paid later` is not one of " + kWords, "`Rent`: status `` is not one of " + kWords}},
  };
  for (const Case& c : cases) EXPECT_EQ(lint_bills(c.text, {}), c.want) << c.name;
}

std::string bill_file(const std::string& frontmatter) {
  return "---\n" + frontmatter + "---\n\nThe bill.\n";
}

TEST(BillsTest, ApprovalForms) {
  EXPECT_EQ(approval_form("ab12 3456\xC2\xA0"
                          "7890"),
            "AB1234567890");
  EXPECT_EQ(approval_form("295,00"), approval_form("295.00"));
  EXPECT_EQ(bill_file_field("---\nstatus: \"approved: 15.10\"\nx:\n---\n", "status"), "approved: 15.10");
  EXPECT_EQ(bill_file_field("---\nstatus: \"approved: 15.10\"\nx:\n---\n", "x"), "");
  EXPECT_EQ(bill_file_field("---\n status: paid\nstatus_old: x\n---\nstatus: paid\n", "status"),
            std::nullopt);
  EXPECT_EQ(bill_file_field("title\n---\nstatus: paid\n---\n", "status"), std::nullopt);
}

TEST(BillsTest, OkOfAnApprovedBill) {
  const std::string holds = bill_file(
      "status: approved\namount: 295,00\niban: AB12 3456 7890\nreference: RF00 123\ndue: 2026-11-04\n"
      "approved_at: 2026-10-30T10:00:00Z\napproved_amount: 295.00\napproved_iban: ab1234567890\n"
      "approved_reference: rf00123\napproved_due: \"2026-11-04\"\n");
  EXPECT_EQ(bill_approval_problems(holds), std::nullopt);

  EXPECT_EQ(bill_approval_problems(bill_file("status: approved\napproved_at: \"\"\n")),
            (Problems{"there is no OK on this bill (`approved_at` is missing)"}));
  EXPECT_EQ(bill_approval_problems(
                bill_file("amount: 300\nreference: R1\ndue: 2026-11-04\napproved_at: x\n"
                          "approved_amount: 295\napproved_reference: R1\napproved_due: 2026-11-04\n")),
            (Problems{"`amount` is `300` and the OK was for `295`", "`iban` is `` and the OK was for ``"}));
}

TEST(BillsTest, BillFileProblems) {
  const std::vector<BillFile> files = {
      {"2026-10-24-payee", bill_file("status: approved\nreference: RF00 ABC 123\n")},
      {"2026-10-25-payee",
       bill_file("status: \"Approved: 15.10\"\napproved_at: today\namount: 1\napproved_amount: 1\n"
                 "iban: X\napproved_iban: X\nreference: rf00abc123\napproved_reference: rf00abc123\n"
                 "due: 2026-11-01\napproved_due: 2026-11-02\n")},
      {"2026-10-26-other", bill_file("status: paid\nreference: RF00ABC123\n")},
      {"2026-10-27-blank", bill_file("status: found\nreference: \" \"\n")},
      {"2026-10-28-nofm", "status: approved\nreference: RF00ABC123\n"},
      {"files", ""},
  };
  EXPECT_EQ(
      lint_bills("", files),
      (Problems{
          "`bills/2026-10-24-payee.md` is `approved` but its OK does not hold: there is no OK on this bill "
          "(`approved_at` is missing). Ask again on a new card; never pay it",
          "`bills/2026-10-25-payee.md` is `approved` but its OK does not hold: `due` is `2026-11-01` and the "
          "OK "
          "was for `2026-11-02`. Ask again on a new card; never pay it",
          "`bills/2026-10-24-payee.md` and `bills/2026-10-25-payee.md` carry the same reference "
          "`rf00abc123`: "
          "one bill found twice is one file, with both sources in `source`",
          "`bills/2026-10-24-payee.md` and `bills/2026-10-26-other.md` carry the same reference "
          "`RF00ABC123`: "
          "one bill found twice is one file, with both sources in `source`",
      }));
}

TEST(BillApproval, TheOkCopiesTheValuesThePersonSawAndTheTextTheStampCovers) {
  const std::string bill =
      "---\nstatus: \"scheduled: 4.11.2026\"\namount: 1 250.00 SEK\niban: SE12 3456 7890\n"
      "reference: rf1853900754 7034\ndue: 2026-11-04\n---\n\nThe power bill, also sent by e-mail.\n";
  const std::string approved = approve_bill_text(bill, "2026-10-25T08:30:00Z", "ab12");
  EXPECT_EQ(
      approved,
      "---\nstatus: approved\namount: 1 250.00 SEK\niban: SE12 3456 7890\nreference: rf1853900754 7034\n"
      "due: 2026-11-04\napproved_at: 2026-10-25T08:30:00Z\napproved_amount: \"1 250.00 SEK\"\n"
      "approved_iban: \"SE12 3456 7890\"\napproved_reference: \"rf1853900754 7034\"\n"
      "approved_due: \"2026-11-04\"\napproved_stamp: ab12\n---\nThe power bill, also sent by e-mail.\n");
  EXPECT_EQ(bill_approval_problems(approved), std::nullopt);
  EXPECT_EQ(bill_file_field(approved, "approved_stamp"), "ab12");
  EXPECT_EQ(approve_bill_text("no frontmatter", "T", "s"), "no frontmatter");

  const auto text = [&](std::string_view amount) {
    return bill_approval_text("/home/ana/Quobel", "2026-10-26-power", "2026-10-25T08:30:00Z", amount,
                              "SE12 3456 7890", "rf1853900754 7034", "2026-11-04");
  };
  EXPECT_EQ(text("1 250,00 sek"),
            "bill\n/home/ana/Quobel\n2026-10-26-power\n2026-10-25T08:30:00Z\n1250.00SEK\nSE1234567890\n"
            "RF18539007547034\n2026-11-04");
  EXPECT_EQ(text("1 250.00 SEK"), text("1250,00 sek"));  // the forms the OK compares
  EXPECT_NE(text("1 250.00 SEK"), text("1 250.01 SEK"));

  // The stamped text of an approved file is the text over the values the person saw, whichever
  // way the vault's path ends; a file that is no longer approved says so.
  EXPECT_EQ(bill_ok_stamp_text("/home/ana/Quobel/", "2026-10-26-power", approved), text("1 250.00 SEK"));
  EXPECT_TRUE(bill_file_says_approved(approved));
  EXPECT_TRUE(bill_file_says_approved(bill_file("status: \"Approved: 15.10\"\n")));
  EXPECT_FALSE(bill_file_says_approved(bill));
  EXPECT_FALSE(bill_file_says_approved("status: approved\n"));
}

}  // namespace
}  // namespace tavrin::decisions
