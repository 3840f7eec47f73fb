/*
 * Checks how bill rows are parsed, how amounts, due days, states and warnings are worded, and what
 * the money_bill command answers. The helpers bill and line share the day 2025-03-10, so an
 * unchanged test bill falls due today. Most tests work on values in memory; the last one writes
 * notes into a scratch vault and goes through the command.
 */
#include "money/bills_view.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/test_support.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The expected sentences are the English ones, so a change of wording in the English texts shows
// up here.
const decisions::UiLocale kBillsEn{"en", std::nullopt};

// The text and the cents must say the same amount, as bill_records would have filled them. No
// currency is set, which leaves room for the default to apply.
BillRecord bill(std::string status_text, std::string detail = "", std::string due = "2025-03-10") {
  BillRecord b;
  b.name = "Power";
  b.amount_text = "80.00";
  b.amount_cents = 8000;
  b.due = std::move(due);
  b.status_text = status_text;
  b.status_detail = std::move(detail);
  // Matches lower-case words only, so "Pending" or an empty status leaves status_word unset and
  // exercises the fallback to the row's wording.
  for (const char* w : {"found", "asked", "later", "approved", "failed", "scheduled", "yours", "automatic",
                        "declined", "paid"})
    if (status_text == w) b.status_word = w;
  return b;
}

// Passes no OKs, so the status comes from the record alone.
json line(const BillRecord& b, std::string_view today = "2025-03-10", const BillNotes& notes = {},
          const std::optional<std::string>& currency = std::nullopt) {
  return bill_lines({b}, currency, today, kBillsEn, notes)[0];
}

TEST(BillsView, RecordsTakeTheCurrencyAfterTheLastBlank) {
  // Four rows go in and three come out: the one with an empty bill name is left out.
  const auto bills = bill_records(
      "| Bill | Status | amount | due |\n|---|---|---|---|\n| A | Paid: by card | 12.50 EUR | 2025-01-01 |\n"
      "| B | later | 1 200.00 EUR | x |\n| | later | 1 | x |\n| C | odd | 5 eur | |\n");
  // Stops the test here on a wrong count, since the lines below index into the vector.
  ASSERT_EQ(bills.size(), 3u);
  EXPECT_EQ(bills[0].currency, "EUR");
  EXPECT_EQ(bills[0].amount_text, "12.50");
  EXPECT_EQ(bills[0].amount_cents, 1250);
  EXPECT_EQ(bills[0].status_word, "paid");
  EXPECT_EQ(bills[0].status_text, "Paid");
  EXPECT_EQ(bills[0].status_detail, "by card");
  // A figure grouped with blanks keeps its code and reads as an amount.
  EXPECT_EQ(bills[1].currency, "EUR");
  // The cell has twelve bytes and its last blank is at 8, so 8 + 4 = 12 marks EUR as the code and
  // the earlier blank stays in the figure.
  EXPECT_EQ(bills[1].amount_text, "1 200.00");
  EXPECT_EQ(bills[1].amount_cents, 120000);
  // "5 eur" has its blank in the right place (1 + 4 = 5); the small letters alone keep it from
  // being a currency.
  EXPECT_EQ(bills[2].currency, std::nullopt);
  EXPECT_EQ(bills[2].status_word, std::nullopt);
}

TEST(BillsView, DatesAndSections) {
  EXPECT_EQ(leading_date("2024-05-03-grocery-17"), "2024-05-03");
  // Ten characters in the right shape are not enough: month 13 is no date.
  EXPECT_EQ(leading_date("2024-13-03-x"), std::nullopt);
  EXPECT_EQ(leading_date("2024-05"), std::nullopt);
  // February 2025 has 28 days, so the 27th to 1 March is two days.
  EXPECT_EQ(days_until("2025-03-01", "2025-02-27"), 2);
  // 2024 is a leap year, so 29 February lies between and the result is -2, not -1.
  EXPECT_EQ(days_until("2024-02-28", "2024-03-01"), -2);
  // The month needs both digits.
  EXPECT_EQ(days_until("2025-3-01", "2025-02-27"), std::nullopt);
  EXPECT_EQ(bill_section(std::nullopt), 0);
  EXPECT_EQ(bill_section("approved"), 0);  // the round's word, not the person's consent
  EXPECT_EQ(bill_section("automatic"), 1);
  EXPECT_EQ(bill_section("yours"), 2);
  EXPECT_EQ(bill_section("declined"), 3);
  EXPECT_EQ(bill_section("paid"), 4);
}

TEST(BillsView, LineTexts) {
  struct Case {
    BillRecord bill;
    const char* key;
    const char* want;
  };
  // The due day and the date in the row differ on purpose: the line must show 3 May from the row,
  // not 1 April.
  BillRecord paid = bill("paid", "", "2025-04-01");
  paid.row = "2024-05-03-grocery-17";
  BillRecord paid_no_date = bill("paid", "", "2025-03-12");
  paid_no_date.row = "grocery";
  BillRecord sek = bill("later");
  sek.currency = "SEK";
  sek.amount_cents = 125000;
  // Without cents the amount text must come through untouched.
  BillRecord unread = bill("later");
  unread.amount_cents.reset();
  unread.amount_text = "about 80";
  // Each case checks one key of the line. The plain bill shows €80 although neither it nor the
  // call names a currency, and the "asked" cases cover a dropped "don't pay" and a detail that
  // already holds the status.
  const Case cases[] = {
      {bill("later"), "due", "due today"},
      {bill("scheduled"), "due", "due 10 Mar"},
      {bill("later", "", "2025-03-09"), "due", "overdue since 9 Mar"},
      {bill("later", "", "soon"), "due", "soon"},
      {paid, "due", "paid 3 May"},
      {paid_no_date, "due", "due 12 Mar"},
      {bill("later"), "amount", "€80"},
      {sek, "amount", "1,250\u00A0SEK"},
      {unread, "amount", "about 80"},
      {bill("paid", "by card, autogiro"), "status", "paid · by card, autogiro"},
      {bill("later", "Later"), "status", "later"},
      {bill("asked", "don't pay"), "status", "asked"},
      {bill("asked", "asked again, soon"), "status", "asked again, soon"},
      {bill("Pending", "waiting"), "status", "Pending · waiting"},
      {bill("", "only detail"), "status", "only detail"},
      {bill("failed"), "status", "the bank refused it"},
  };
  for (const Case& c : cases) EXPECT_EQ(line(c.bill)[c.key], c.want) << c.key << " " << c.want;
  // The bill has no currency of its own, so the default passed in is used.
  EXPECT_EQ(line(bill("later"), "2025-03-10", {}, "SEK")["amount"], "80\u00A0SEK");
  // "Sched." is dropped as a shortened repeat and the empty piece vanishes, while ‘x’ comes back
  // with its quotes because pieces are returned as written.
  EXPECT_EQ(status_detail_pieces("Sched., scheduled now, , ‘x’", "scheduled"),
            (std::vector<std::string>{"scheduled now", "‘x’"}));
}

TEST(BillsView, NotesAndWarnings) {
  // The first note has the right payee but another due day, so Power must pass over it. The second
  // lists all four checks in mixed case and spacing, the third lacks one, the fourth opens in bold
  // and the fifth has no list.
  const BillNotes notes{
      {"a-other", "---\npayee: Power\ndue: 2025-03-11\n---\n"},
      {"b-all",
       "---\npayee: Power\ndue: 2025-03-10\nchecks: KNOWN-PAYEE , iban-matches,amount-in-range, "
       "not-already-paid\n---\nText\n"},
      {"c-three",
       "---\npayee: Water\ndue: 2025-03-10\nchecks: known-payee, iban-matches, amount-in-range\n---\n\n\nThe "
       "IBAN\nis new.\n\nMore.\n"},
      {"d-bold", "---\npayee: Phone\ndue: 2025-03-10\nchecks: known-payee\n---\n**Bold** start\n"},
      {"e-none", "---\npayee: Gym\ndue: 2025-03-10\n---\nNo checks at all.\n"},
  };
  struct Case {
    const char* name;
    json file;
    json warning;
  };
  // Water's warning joins two lines into one and stops at the blank line, leaving out "More.";
  // Rent has no note, so both values are null.
  const Case cases[] = {
      {"Power", "b-all", nullptr},  {"Water", "c-three", "The IBAN is new."},
      {"Phone", "d-bold", nullptr}, {"Gym", "e-none", nullptr},
      {"Rent", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    BillRecord b = bill("later");
    b.name = c.name;
    const json l = line(b, "2025-03-10", notes);
    EXPECT_EQ(l["file"], c.file) << c.name;
    EXPECT_EQ(l["warning"], c.warning) << c.name;
  }
}

// A bill reads approved only by the person's OK on its note; bills.md's "approved" with none is
// the round's word, said as the round's. The take-back is offered only for an OK still standing.
TEST(BillsView, ABillReadsApprovedOnlyByThePersonsOk) {
  const BillNotes notes{{"power", "---\npayee: Power\ndue: 2025-03-10\n---\n"}};
  // The sentence is handed in ready-made, so this covers which status bill_lines picks, not the
  // check of the OK itself.
  const BillNotes oks{{"power", "You approved paying 80.00 EUR to Power on 9 Mar."}};
  const auto one = [&](const BillRecord& b, const BillNotes& with, const std::set<std::string>& standing) {
    return bill_lines({b}, std::nullopt, "2025-03-10", kBillsEn, notes, with, standing)[0];
  };
  // No OK is passed, so "approved" must be worded as the round's, with the detail still added
  // after it.
  const json round = one(bill("approved", "ready"), {}, {});
  EXPECT_EQ(round["status"],
            "\u201capproved\u201d, in the round's words: no OK of yours stands on it \u00b7 ready");
  EXPECT_EQ(round["take_back"], nullptr);
  // The same row with an OK shows exactly the OK's sentence.
  const json standing = one(bill("approved"), oks, {"power"});
  EXPECT_EQ(standing["status"], oks.at("power"));
  EXPECT_EQ(standing["take_back"], "Take back my OK");
  // Handed to a paying round already: shown, no longer taken back here.
  EXPECT_EQ(one(bill("approved"), oks, {})["take_back"], nullptr);
  EXPECT_EQ(one(bill("later"), {}, {})["status"], "later");
}

TEST(BillsView, OneBillNote) {
  testing::TempDir scratch;
  const fs::path vault = scratch.path() / "vault";
  // Points the command at the scratch vault for as long as this object lives, so it must be set up
  // before the calls.
  testing::ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  pick_money_set("", {});
  fs::create_directories(vault / "Notes" / "money" / "bills");
  std::ofstream(vault / "Notes" / "money" / "bills" / "power.md") << "---\npayee: Power\n---\nThe note.\n";
  std::ofstream(vault / "Notes" / "money" / "blank.md") << "x";
  struct Case {
    const char* name;
    testing::Answer want;
  };
  // The doubled backslash in the expected error comes from the quoting in the message; the name
  // itself holds one. Two blanks count as an empty name, while "gone" is a valid name without a
  // note.
  const Case cases[] = {
      {"power",
       {true,
        R"({"body":"The note.\n","caption":"what the round knows about this bill, as it wrote it down","pay_card":null,"payee":"Power",)"
        R"("standing":null,"take_back":null})"}},
      {"../x", {false, R"(money_bill: "../x" is not a bill note's name)"}},
      {"a\\b", {false, R"(money_bill: "a\\b" is not a bill note's name)"}},
      {"  ", {false, R"(money_bill: "  " is not a bill note's name)"}},
      {"gone", {false, "money_bill: no bills/gone.md"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testing::call_app_command("money_bill", json{{"name", c.name}}.dump()), c.want) << c.name;
}

}  // namespace
}  // namespace tavrin::desktop::money
