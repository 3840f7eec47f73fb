/*
 * Checks how bills are read from a table, linted, approved, stamped, judged payable and stripped
 * of their OK. A bill file carries its OK in its own frontmatter: approval copies the seen values
 * under `approved_` keys, a stamp is made over those copies, and the payable check compares
 * values, copies and stamp. Most tests start from one well-formed bill, show that it passes, then
 * change one thing and expect a named refusal. The stamp tests share a fixed vault, name and
 * unapproved bill, and use a hash in place of a keyed stamp. A recurring rule is that a file must
 * read the same line by line as it does through YAML.
 */
#include "decisions/money_round/bills.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "decisions/testing/best_time.h"

using ::testing::HasSubstr;

namespace tavrin::decisions {
namespace {

using Problems = std::vector<std::string>;

// Expected lint messages end with this text, so its words, order and separators must match the
// lint's list exactly.
const std::string kWords =
    "found, asked, later, approved, scheduled, paid, declined, yours, automatic, failed";

// The check is one of shape and range, not of the calendar: the year takes four characters, the
// month runs from 1 to 12 and the day stops at 31. So `2026-02-31` passes here, and a bill that
// holds it is refused later, when its frontmatter is read as YAML.
TEST(BillsTest, DueDates) {
  for (const char* ok :
       {"2026-01-05", "2026-1-5", "+202-01-01", "2026-02-31", " 2026-12-31 ", "2026-+1-01", "2026-001-01"})
    EXPECT_TRUE(is_due_date(ok)) << ok;
  // Month 13, month 00 and day 32 fall outside the ranges. Anything left over after the day, even
  // a time, refuses the whole text rather than being ignored.
  for (const char* bad : {"2026-13-01", "2026-00-10", "26-01-01", "2026/01/01", "2026-01-01-x", "",
                          "2026-01-32", "2026-01-", "abcd-01-01", "2026-01-01T09:00"})
    EXPECT_FALSE(is_due_date(bad)) << bad;
}

// A currency is split off only when the last word is three capital letters and an amount stands
// before it. Otherwise the trimmed text stays whole and the currency is absent, so a caller can
// tell "none named" from a code.
TEST(BillsTest, SplitsTheCurrency) {
  using Split = std::pair<std::string, std::optional<std::string>>;
  EXPECT_EQ(split_amount_currency(" 1 250.00 SEK "), (Split{"1 250.00", "SEK"}));
  EXPECT_EQ(split_amount_currency("295.00 EUR"), (Split{"295.00", "EUR"}));
  EXPECT_EQ(split_amount_currency("295.00 eur"), (Split{"295.00 eur", std::nullopt}));
  EXPECT_EQ(split_amount_currency("295.00 EURO"), (Split{"295.00 EURO", std::nullopt}));
  // A lone code has no amount in front of it, so it stays in the amount half.
  EXPECT_EQ(split_amount_currency("SEK"), (Split{"SEK", std::nullopt}));
}

// Several tables in one text give one list of rows, in order. Headers match whatever their case or
// order. A row with an empty bill cell is dropped, and so is a whole table without a status
// column, so five written rows come back as three.
TEST(BillsTest, ReadsRowsOfEveryBillsTable) {
  const auto rows = parse_bills_rows(
      "| Bill | Amount | Due | From | Status | Row |\n|---|---|---|---|---|---|\n"
      "| Power | 1 250.00 SEK | 2026-11-04 | mail | Scheduled: 4.11.2026 | |\n"
      "| | 5 | 2026-11-04 | | paid | |\n"
      "| Rent | €1 234,50 | 2026-11-01 | app | paid later | r-17 |\n\n"
      "| bill | note |\n|-|-|\n| Skipped | no status column |\n\n"
      "| status | BILL |\n|-|-|\n| automatic | Phone |\n");
  // The lines below index into the rows, so a wrong count has to end the test here.
  ASSERT_EQ(rows.size(), 3u);
  // The amount loses its group blank and its currency: `1 250.00 SEK` becomes 1250.00, held as
  // 125000 cents. The status cell is cut at its first colon; the word keeps its capital as
  // written, while the enum is matched without regard to case.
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
  // The euro sign and the group blank are dropped and the comma is read as the decimal point, so
  // `€1 234,50` gives 123450 cents.
  EXPECT_EQ(rows[1].amount_cents, 123450);
  // There is no colon to cut at, so the whole cell is the word. Two known words together are not a
  // known status: the row is still returned, with no status, and it is the lint that complains.
  EXPECT_EQ(rows[1].status_word, "paid later");
  EXPECT_EQ(rows[1].status, std::nullopt);
  EXPECT_EQ(rows[1].row, "r-17");
  EXPECT_EQ(rows[2].bill, "Phone");
  EXPECT_EQ(rows[2].status, BillStatus::Automatic);
  // A column the table does not have reads as empty text, the same as an empty cell.
  EXPECT_EQ(rows[2].due, "");
}

// No bill files are passed, so every message comes from the table alone. The messages are compared
// as an ordered list: missing columns first, then each row's problems in turn, with the due date
// before the status.
TEST(BillsTest, TableProblems) {
  struct Case {
    const char* name;
    std::string text;
    Problems want;
  };
  // Blank text is no problem, but text without a bills table is. A missing status column is
  // reported alone: the row under it has the due date `never`, and no message about that follows.
  // An empty status cell is reported, while `PAID: r-3` passes, since case and the detail after
  // the colon do not count.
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

// A cell far longer than any a person writes is refused with one short line, at once, whichever
// column it stands in.
TEST(BillsTest, HugeCellsAreRefusedAtOnce) {
  // 800 << 10 is 819200 bytes, 200 times the 4096 that a cell may hold, so work that grows faster
  // than the cell's length shows up in the timing.
  const std::string huge(800 << 10, '1');
  std::string spaced;  // blanks between digits, each of which the amount reader drops
  // Each round adds five bytes: a digit, a two-byte no-break space, a digit and a blank. The
  // literal is in two pieces because a hex escape takes every hex digit that follows, so `\xA02`
  // would be read as one escape instead of a byte and the digit 2.
  while (spaced.size() < huge.size())
    spaced +=
        "1\xC2\xA0"
        "2 ";
  const std::string head = "| bill | amount | due | from | status | row |\n|-|-|-|-|-|-|\n";
  struct Case {
    std::string text;
    Problems want;
  };
  const std::string longer = " cell is longer than 4096 bytes, which no bill needs";
  // Each huge cell yields its length message and nothing more; the run of ones in the due column,
  // for instance, is not also called a bad date. The message names the bill, so when the bill cell
  // itself is huge only its first 40 bytes are quoted, followed by an ellipsis.
  const Case cases[] = {
      {head + "| Power | " + spaced + " | 2026-11-01 | mail | found | |\n",
       {"`Power`: the `amount`" + longer}},
      {head + "| Power | 10 | " + huge + " | mail | found | |\n", {"`Power`: the `due`" + longer}},
      {head + "| Power | 10 | 2026-11-01 | mail | found: " + huge + " | |\n",
       {"`Power`: the `status`" + longer}},
      {head + "| " + huge + " | 10 | 2026-11-01 | mail | found | |\n",
       {"`" + huge.substr(0, 40) + "…`: the `bill`" + longer}},
  };
  for (const Case& c : cases) {
    Problems got;
    // The lambda assigns its result instead of appending to it, so `got` holds one run's messages
    // however often the timer calls it.
    EXPECT_LT(testing::best_time([&] { got = lint_bills(c.text, {}); }).count(), 50);
    EXPECT_EQ(got, c.want);
  }
  std::vector<BillRow> rows;
  EXPECT_LT(testing::best_time([&] { rows = parse_bills_rows(cases[0].text); }).count(), 50);
  ASSERT_EQ(rows.size(), 1u);
  // The row reader does not drop a row for its huge amount: the row comes back with the amount
  // absent, and the refusal is left to the lint.
  EXPECT_EQ(rows[0].amount_cents, std::nullopt);

  // A huge header with many rows: its columns are looked up once per table.
  std::string wide = "| bill | status | " + std::string(100 << 10, 'H') + " |\n|-|-|-|\n";
  // The header cell is 102400 bytes, so looking the columns up again for each of the 2000 rows
  // would go over about 200 MB of header text and miss the time limit below.
  for (int i = 0; i < 2000; ++i) wide += "| Rent | found | x |\n";
  EXPECT_LT(testing::best_time([&] { rows = parse_bills_rows(wide); }).count(), 50);
  EXPECT_EQ(rows.size(), 2000u);
}

// The caller's frontmatter must end with a line break, or the closing fence would be glued to its
// last line.
std::string bill_file(const std::string& frontmatter) {
  return "---\n" + frontmatter + "---\n\nThe bill.\n";
}

// The approval form is what a bill's value and its approved copy are compared in: blanks go, the
// no-break space included, letters become capitals and a decimal comma counts as a point. It
// forgives layout only; the stamp covers the raw text instead.
TEST(BillsTest, ApprovalForms) {
  EXPECT_EQ(approval_form("ab12 3456\xC2\xA0"
                          "7890"),
            "AB1234567890");
  EXPECT_EQ(approval_form("295,00"), approval_form("295.00"));
  // The quotes are taken off and the colon inside them does not end the value.
  EXPECT_EQ(bill_file_field("---\nstatus: \"approved: 15.10\"\nx:\n---\n", "status"), "approved: 15.10");
  // A key with nothing after it reads as empty text, while an absent key reads as nullopt. Code
  // that looks for a missing value has to handle both.
  EXPECT_EQ(bill_file_field("---\nstatus: \"approved: 15.10\"\nx:\n---\n", "x"), "");
  // Three near misses in one text: an indented key is not a top-level one, `status_old` is not
  // `status`, and a line after the closing fence is body. None of them may supply the value.
  EXPECT_EQ(bill_file_field("---\n status: paid\nstatus_old: x\n---\nstatus: paid\n", "status"),
            std::nullopt);
  // The opening fence has to be the first line; a fenced block further down is ordinary text.
  EXPECT_EQ(bill_file_field("title\n---\nstatus: paid\n---\n", "status"), std::nullopt);
}

// This check compares each value with its approved copy in the approval form, so `295,00` matches
// `295.00` and `Vesi Oy` matches `VESI OY`. It does not look at the stamp: the bill here has none
// and still passes. Payment needs the stricter `bill_payable_problems`.
TEST(BillsTest, OkOfAnApprovedBill) {
  const std::string holds = bill_file(
      "status: approved\npayee: Vesi Oy\namount: 295,00\ncurrency: EUR\niban: AB12 3456 7890\n"
      "reference: RF00 123\ndue: 2026-11-04\napproved_at: 2026-10-30T10:00:00Z\napproved_amount: \"295.00\"\n"
      "approved_iban: ab1234567890\napproved_reference: rf00123\napproved_due: \"2026-11-04\"\n"
      "approved_payee: VESI OY\napproved_currency: EUR\n");
  EXPECT_EQ(bill_approval_problems(holds), std::nullopt);
  // The currency the OK covers is the bill's, wherever the bill names it.
  EXPECT_EQ(
      bill_approval_problems(std::string(holds).replace(holds.find("currency: EUR"), 13, "currency: SEK")),
      (Problems{"the currency is `SEK` and the OK was for `EUR`"}));
  // The replaced span is the six bytes of `295,00`, so the line break stays. The amount now names
  // SEK while the currency line still says EUR; a bill that names two currencies reads as having
  // none, which is why the message shows an empty currency.
  EXPECT_EQ(bill_approval_problems(std::string(holds).replace(holds.find("295,00\n"), 6, "295,00 SEK")),
            (Problems{"`amount` is `295,00 SEK` and the OK was for `295.00`",
                      "the currency is `` and the OK was for `EUR`"}));

  // An empty `approved_at` counts as missing, and without it there is no OK to compare, so this
  // one message replaces the list of differing values.
  EXPECT_EQ(bill_approval_problems(bill_file("status: approved\napproved_at: \"\"\n")),
            (Problems{"there is no OK on this bill (`approved_at` is missing)"}));
  // Equal is not enough: a value that is empty both on the bill and in its copy is still reported,
  // since an OK over nothing covers nothing. The reference and the due date are filled in and
  // match, so they bring no message.
  EXPECT_EQ(bill_approval_problems(
                bill_file("amount: 300\nreference: R1\ndue: 2026-11-04\napproved_at: x\n"
                          "approved_amount: 295\napproved_reference: R1\napproved_due: 2026-11-04\n")),
            (Problems{"`amount` is `300` and the OK was for `295`", "`iban` is `` and the OK was for ``",
                      "`payee` is `` and the OK was for ``", "the currency is `` and the OK was for ``"}));
}

TEST(BillsTest, BillFileProblems) {
  // The first three files carry one reference in three spellings, which share the approval form
  // `RF00ABC123`. The last three must stay silent: a blank reference is not shared with anyone,
  // text without frontmatter has no fields, and an empty file has nothing to check.
  const std::vector<BillFile> files = {
      {"2026-10-24-payee", bill_file("status: approved\nreference: RF00 ABC 123\n")},
      {"2026-10-25-payee",
       bill_file("status: \"Approved: 15.10\"\napproved_at: today\namount: 1 EUR\napproved_amount: 1 EUR\n"
                 "iban: X\napproved_iban: X\nreference: rf00abc123\napproved_reference: rf00abc123\n"
                 "due: 2026-11-01\napproved_due: 2026-11-02\npayee: P\napproved_payee: P\n"
                 "approved_currency: EUR\n")},
      {"2026-10-26-other", bill_file("status: paid\nreference: RF00ABC123\n")},
      {"2026-10-27-blank", bill_file("status: found\nreference: \" \"\n")},
      {"2026-10-28-nofm", "status: approved\nreference: RF00ABC123\n"},
      {"files", ""},
  };
  // Broken approvals come first, then shared references. Each later file is paired with the first
  // one that had the reference, so three files give two messages and not three, and the reference
  // is quoted as the later file writes it.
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
      "---\nstatus: \"scheduled: 4.11.2026\"\npayee: Sähkö Oy\namount: 1 250.00\ncurrency: SEK\n"
      "iban: SE45 5000 0000 0583 9825 7466\nreference: rf1853900754 7034\ndue: 2026-11-04\n---\n\n"
      "The power bill, also sent by e-mail.\n";
  // The status line is replaced whole, so the detail `4.11.2026` goes with it. The copies are
  // added just before the closing fence and written in quotes, which keeps YAML from reading a
  // date or a number into them. The body is left byte for byte.
  const std::string approved = approve_bill_text(bill, "2026-10-25T08:30:00Z", "ab12");
  EXPECT_EQ(approved,
            "---\nstatus: approved\npayee: Sähkö Oy\namount: 1 250.00\ncurrency: SEK\n"
            "iban: SE45 5000 0000 0583 9825 7466\nreference: rf1853900754 7034\ndue: 2026-11-04\n"
            "approved_at: 2026-10-25T08:30:00Z\napproved_amount: \"1 250.00\"\n"
            "approved_iban: \"SE45 5000 0000 0583 9825 7466\"\napproved_reference: \"rf1853900754 7034\"\n"
            "approved_due: \"2026-11-04\"\napproved_payee: \"Sähkö Oy\"\napproved_currency: \"SEK\"\n"
            "approved_stamp: ab12\n---\n\nThe power bill, also sent by e-mail.\n");
  EXPECT_EQ(bill_approval_problems(approved), std::nullopt);
  EXPECT_EQ(bill_file_field(approved, "approved_stamp"), "ab12");
  // Without frontmatter there is nowhere to put an OK, so the text comes back unchanged and no
  // error is raised. `approved_bill_text` is the variant that refuses.
  EXPECT_EQ(approve_bill_text("no frontmatter", "T", "s"), "no frontmatter");
  // A bill that names no currency gets none, which no check takes.
  EXPECT_EQ(bill_file_field(approve_bill_text("---\namount: 5\n---\n", "T", "s"), "approved_currency"), "");

  const auto text = [&](std::string_view amount, std::string_view currency = "SEK",
                        std::string_view payee = "Sähkö Oy") {
    // The parts are joined by line breaks in a fixed order. The vault path, the bill's name and
    // the time come before the values, so a stamp cannot be carried over to another bill or vault.
    return bill_approval_text("/home/ana/Quobel", "2026-10-26-power", "2026-10-25T08:30:00Z",
                              {.amount = amount,
                               .iban = "SE45 5000 0000 0583 9825 7466",
                               .reference = "rf1853900754 7034",
                               .due = "2026-11-04",
                               .currency = currency,
                               .payee = payee});
  };
  // Each value as it stands, every byte: the forms the OK compares are not what the round pays.
  EXPECT_EQ(text("1 250,00 sek"),
            "bill\n/home/ana/Quobel\n2026-10-26-power\n2026-10-25T08:30:00Z\n1 250,00 sek\n"
            "SE45 5000 0000 0583 9825 7466\nrf1853900754 7034\n2026-11-04\nSEK\nSähkö Oy");
  // These two amounts have the same approval form, `1250.00`, yet they must give different stamped
  // texts. A stamp made over the compared forms would still hold after the written amount had been
  // changed.
  EXPECT_NE(text("1 250.00"), text("1250,00"));
  EXPECT_NE(text("1 250.00"), text("1 250.00\t"));
  EXPECT_NE(text("1 250.00"), text("1 250.01"));
  EXPECT_NE(text("1 250.00"), text("1 250.00", "EUR"));
  // The second payee has the digit zero in place of the letter O.
  EXPECT_NE(text("1 250.00"), text("1 250.00", "SEK", "Sähkö 0y"));

  // The stamped text of an approved file is the text over the values the person saw, whichever
  // way the vault's path ends; a file that is no longer approved says so.
  EXPECT_EQ(bill_ok_stamp_text("/home/ana/Quobel/", "2026-10-26-power", approved), text("1 250.00"));
  EXPECT_TRUE(bill_file_says_approved(approved));
  // Only the word before the colon decides, in any case, so a status with a detail still says
  // approved.
  EXPECT_TRUE(bill_file_says_approved(bill_file("status: \"Approved: 15.10\"\n")));
  EXPECT_FALSE(bill_file_says_approved(bill));
  EXPECT_FALSE(bill_file_says_approved("status: approved\n"));
}

// After the person's OK, a file that reads two ways (a key written twice, YAML that reads
// otherwise than its lines, or no YAML mapping at all) holds no OK: the paying agent could pay
// what the stamp never covered.
TEST(BillApproval, AFileThatReadsTwoWaysHoldsNoOk) {
  const std::string approved = approve_bill_text(
      "---\nstatus: found\npayee: Hyresvärd AB\namount: 900.00\ncurrency: SEK\niban: SE12 3456 7890\n"
      "reference: RF18 5390\ndue: 2026-11-04\n---\n\n"
      "Rent.\n",
      "2026-10-25T08:30:00Z", "ab12");
  // Both checks must pass on the untouched bill, or the refusals below would prove nothing. It
  // also shows what is tolerated: the bill's own plain `900.00` and `2026-11-04` are accepted,
  // although YAML may type them as a number and a date.
  ASSERT_EQ(bill_approval_problems(approved), std::nullopt);
  ASSERT_EQ(bill_file_reading_problems(approved), Problems{});
  // The file with `line` added as the frontmatter's last line, or `from` replaced by `to`.
  const auto added = [&](std::string_view line) {
    std::string text = approved;
    // The search starts at 4 to pass the opening fence, `---` and its line break. Adding 1 puts
    // the new line after the break that ends the last key, so it stays inside the frontmatter.
    return text.insert(text.find("\n---\n", 4) + 1, std::string(line) + "\n");
  };
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = approved;
    // The first match is the bill's own line, since the `approved_` copies stand further down and
    // are quoted. Text that is not found makes `replace` throw, so a stale case cannot pass
    // unnoticed.
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    std::string what;
    std::string text;
    Problems problems;
  };
  const std::string twice = " times, so the OK cannot tell which one it covers";
  const auto yaml_twice = [](std::string_view key, int first, int second) {
    return "its frontmatter is not read alike by YAML readers: `" + std::string(key) +
           "` is written twice (at line " + std::to_string(first) + " and " + std::to_string(second) +
           "), which YAML readers refuse or read as its last value";
  };
  // Two readers are set against each other. A plain repeated key that the OK rests on is counted
  // by the line reader and reported as written 2 or 3 times. A key written quoted, spaced or with
  // `?` escapes that count and is caught by the YAML reading, as is a repeated key such as
  // `source` that the OK does not cover. The other cases are values whose text differs between the
  // two readings.
  const Case cases[] = {
      {"a second iban", added("iban: XX99 0000 0000"), {"`iban` is written 2" + twice}},
      {"a second amount", added("amount: 9000.00"), {"`amount` is written 2" + twice}},
      {"a third approved_amount",
       added("approved_amount: 1\napproved_amount: 2"),
       {"`approved_amount` is written 3" + twice}},
      {"a quoted second key", added("\"iban\": XX99 0000 0000"), {yaml_twice("iban", 5, 16)}},
      {"a spaced second key", added("amount : 9000.00"), {yaml_twice("amount", 3, 16)}},
      {"a complex second key", added("? reference\n: RF00 0000"), {yaml_twice("reference", 6, 16)}},
      {"a second key after a carriage return",
       replaced("iban: SE12 3456 7890", "iban: SE12 3456 7890\riban: XX99"),
       {"line 5 of its frontmatter holds a carriage return inside it, where YAML readers see a line break "
        "that the card and bill readers do not"}},
      {"a key the OK does not rest on, written twice",
       added("source: mail\nsource: bank"),
       {yaml_twice("source", 16, 17)}},
      {"a plain value YAML reads as a number",
       replaced("reference: RF18 5390", "reference: 0123"),
       {"`reference` reads `0123` line by line but as YAML as another value than a text (a list, a number, "
        "a date, true or null)"}},
      {"a date the calendar does not have",
       replaced("due: 2026-11-04", "due: 2026-02-31"),
       {"its frontmatter is not read alike by YAML readers: \"2026-02-31\" at line 7 is a value YAML 1.1 "
        "or 1.2 readers refuse (a date or time not on the calendar or clock, a number without digits, `=` "
        "or `<<`)"}},
      {"a tab after a value",
       replaced("reference: RF18 5390", "reference: RF18 5390\t"),
       {"its frontmatter is not read alike by YAML readers: a tab at line 6 stands where YAML 1.1 and 1.2 "
        "readers part ways or refuse the file"}},
      {"a second status", added("status: declined"), {"`status` is written 2" + twice}},
      {"a continued value",
       replaced("iban: SE12 3456 7890\n", "iban: SE12 3456 7890\n  9999\n"),
       {"`iban` reads `SE12 3456 7890` line by line but `SE12 3456 7890 9999` as YAML"}},
      {"a comment",
       replaced("amount: 900.00", "amount: 900.00 # 9000.00"),
       {"`amount` reads `900.00 # 9000.00` line by line but as YAML as another value than a text (a list, a "
        "number, a date, true or null)"}},
      {"an escaped quote",
       replaced("reference: RF18 5390", "reference: \"RF18\\\" 5390\""),
       {"`reference` reads `RF18\\\" 5390` line by line but `RF18\" 5390` as YAML"}},
      {"a block",
       replaced("due: 2026-11-04", "due: |\n  2026-11-04"),
       {"`due` reads `|` line by line but `2026-11-04\n` as YAML"}},
      {"a list for a value",
       replaced("due: 2026-11-04", "due:\n  - 2026-11-04"),
       {"`due` reads `` line by line but as YAML as another value than a text (a list, a number, a date, "
        "true or null)"}},
      {"a tagged value",
       replaced("amount: 900.00", "amount: !!str 900.00"),
       {"`amount` reads `!!str 900.00` line by line but `900.00` as YAML"}},
      {"a quoted note never closed",
       added("note: \"x\niban: XX99 0000 0000"),
       {"its frontmatter cannot be rewritten exactly: the line `note: \"x` opens a quoted value that is "
        "never "
        "closed, so the card writers cannot rewrite it exactly"}},
      {"not YAML",
       added("[unclosed"),
       {"its frontmatter is not read alike by YAML readers: it does not read as YAML"}},
      {"a huge value",
       replaced("reference: RF18 5390", "reference: " + std::string(5000, '7')),
       {"`reference` is longer than 4096 bytes, which no bill needs"}},
  };
  for (const Case& c : cases) {
    // No problems becomes an empty list, so a case that is wrongly accepted shows up as a plain
    // list difference.
    auto problems = bill_approval_problems(c.text).value_or(Problems{});
    // The syntax error's position is libyaml's; the lead is ours.
    for (std::string& p : problems)
      if (p.starts_with("its frontmatter is not read alike by YAML readers: it does not read as YAML"))
        p.resize(p.find(" ("));
    EXPECT_EQ(problems, c.problems) << c.what;
    // The reading check has to object by itself too, without the comparison of values and copies.
    EXPECT_FALSE(bill_file_reading_problems(c.text).empty()) << c.what;
  }

  // The lint says why, in the words the agent reads.
  EXPECT_EQ(
      lint_bills("", {{"2026-11-04-rent", added("iban: XX99 0000 0000")}}),
      Problems{"`bills/2026-11-04-rent.md` is `approved` but its OK does not hold: `iban` is written 2" +
               twice + ". Ask again on a new card; never pay it"});
}

// A stand-in for the person's keyed stamp: any change of the covered text changes it.
std::string fake_stamp(std::string_view text) {
  // `std::hash` only promises equal results within one run of the program, so these stamps are
  // computed where they are needed and cannot be written down as expected text.
  return std::to_string(std::hash<std::string_view>{}(text));
}
// This has the shape the payable check expects of a stamp verifier: covered text first, then the
// stamp found in the file.
bool fake_matches(std::string_view text, std::string_view stamp) {
  return stamp == fake_stamp(text);
}

constexpr std::string_view kVault = "/home/ana/Quobel";
constexpr std::string_view kName = "2026-10-24-payee";
// The status is `asked` because a withdrawn OK goes back to that word, which lets a test compare
// the withdrawn text with this one byte for byte. The `source:` line after the values is where
// tests insert extra lines, so it has to stay unique.
const std::string kUnapproved =
    "---\nstatus: asked\npayee: Helsingin Vesi\namount: 295.00 EUR\ncurrency: EUR\n"
    "iban: FI21 1234 5600 0007 85\nreference: RF18 5390 0754 7034\ndue: 2026-11-01\nsource: mail\n---\n\n"
    "The water bill.\n";

// Approval runs twice. The first pass, with an empty stamp, only produces the copies and the time
// that the stamp text is read from; the second writes the stamp computed over them. This works
// because the stamp is not part of the text it covers, and both passes must use the same time.
std::string stamped(const std::string& unapproved) {
  const std::string draft = approve_bill_text(unapproved, "2026-10-24T09:00:00Z", "");
  return approve_bill_text(unapproved, "2026-10-24T09:00:00Z",
                           fake_stamp(bill_ok_stamp_text(kVault, kName, draft)));
}

// The stamp covers each value as the readers read it: a stamped bill with any byte of a stamped
// value changed (both copies changed alike, so that only the stamp can tell) is not payable.
TEST(BillPayable, AnyByteOfAStampedValueChangedIsNotPayable) {
  const std::string bill = stamped(kUnapproved);
  // The unchanged bill has to be payable first, so that each refusal below is owed to the one
  // change made.
  ASSERT_EQ(bill_payable_problems(kVault, kName, bill, &fake_matches), std::nullopt) << bill;
  // `key`'s value changed from `from` to `to` on its own line and on its `approved_` copy's.
  const auto both = [&](std::string_view key, std::string_view from, std::string_view to) {
    // With the value and its copy changed alike, the two still agree and only the stamp can tell.
    std::string text = bill;
    // The line break in front keeps `amount: ` from matching inside `approved_amount: `.
    const std::string line = "\n" + std::string(key) + ": " + std::string(from) + "\n";
    const std::string copy = "\napproved_" + std::string(key) + ": \"" + std::string(from) + "\"\n";
    EXPECT_THAT(text, HasSubstr(line)) << key;
    EXPECT_THAT(text, HasSubstr(copy)) << key;
    text.replace(text.find(line), line.size(), "\n" + std::string(key) + ": " + std::string(to) + "\n");
    // The position is searched for anew, since the replacement above may have changed the text's
    // length.
    text.replace(text.find(copy), copy.size(),
                 "\napproved_" + std::string(key) + ": \"" + std::string(to) + "\"\n");
    return text;
  };
  // Here the bill's own value stays and only its copy changes. A change of letter case or an added
  // space disappears in the approval form, so comparing the value with its copy would let it
  // through.
  const auto copy_only = [&](std::string_view key, std::string_view from, std::string_view to) {
    std::string text = bill;
    const std::string copy = "\napproved_" + std::string(key) + ": \"" + std::string(from) + "\"\n";
    EXPECT_THAT(text, HasSubstr(copy)) << key;
    return text.replace(text.find(copy), copy.size(),
                        "\napproved_" + std::string(key) + ": \"" + std::string(to) + "\"\n");
  };
  std::string second_amount = bill;
  // The second line goes in before the stamp, still inside the frontmatter. Neither the first
  // amount nor its copy is touched, so the refusal rests on the key being there twice.
  second_amount.insert(second_amount.find("approved_stamp"), "amount: 2950.00 EUR\n");
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a tab inside the amount", both("amount", "295.00 EUR", "29\t5.00 EUR")},
      {"a tab inside the amount's copy", copy_only("amount", "295.00 EUR", "295.00\tEUR")},
      {"a space inside the amount", both("amount", "295.00 EUR", "2 95.00 EUR")},
      {"a space moved in the IBAN", both("iban", "FI21 1234 5600 0007 85", "FI211234 5600 0007 85")},
      {"a no-break space in the reference",
       both("reference", "RF18 5390 0754 7034", "RF18\u00A05390 0754 7034")},
      {"a digit", both("amount", "295.00 EUR", "296.00 EUR")},
      {"a trailing digit", both("reference", "RF18 5390 0754 7034", "RF18 5390 0754 70345")},
      {"a trailing space", copy_only("reference", "RF18 5390 0754 7034", "RF18 5390 0754 7034 ")},
      {"a trailing tab", copy_only("due", "2026-11-01", "2026-11-01\t")},
      {"an IBAN letter's case", copy_only("iban", "FI21 1234 5600 0007 85", "fI21 1234 5600 0007 85")},
      {"a comma for the point", both("amount", "295.00 EUR", "295,00 EUR")},
      {"a second amount line", second_amount},
      {"a control character", copy_only("reference", "RF18 5390 0754 7034", "RF18 5390\x1B 0754 7034")},
  };
  for (const Case& c : cases)
    EXPECT_NE(bill_payable_problems(kVault, kName, c.text, &fake_matches), std::nullopt) << c.what << "\n"
                                                                                         << c.text;

  // Another name, another vault, no stamp, another status: not payable either.
  EXPECT_NE(bill_payable_problems(kVault, "2026-10-25-payee", bill, &fake_matches), std::nullopt);
  EXPECT_NE(bill_payable_problems("/home/bo/Quobel", kName, bill, &fake_matches), std::nullopt);
  // An empty stamp is treated as no stamp, with a message of its own, and is not handed on as one
  // that fails to match.
  EXPECT_EQ(bill_payable_problems(kVault, kName, approve_bill_text(kUnapproved, "2026-10-24T09:00:00Z", ""),
                                  &fake_matches),
            Problems{"it has no `approved_stamp`, so the OK did not come from the person's app"});
  // A bill that does not say it is approved gets this one message, without a list of the approval
  // keys it lacks.
  EXPECT_EQ(bill_payable_problems(kVault, kName, kUnapproved, &fake_matches),
            Problems{"it does not say `approved`"});
}

// A value the money readers do not take is refused even under a good stamp: the app never
// writes such an OK and the night never lists it.
TEST(BillPayable, AStampedValueTheReadersDoNotTakeIsNotPayable) {
  // The value is put in before the bill is approved and stamped, so value, copy and stamp all
  // agree and only the check of the value itself can object. It is written in quotes so that YAML
  // reads it as text.
  const auto with = [](std::string_view key, std::string_view value) {
    std::string text = kUnapproved;
    const std::string line = "\n" + std::string(key) + ": ";
    // `at` is where the value starts, just past the key and its colon; the replacement runs from
    // there to the end of that line.
    const auto at = text.find(line) + line.size();
    return stamped(text.replace(at, text.find('\n', at) - at, "\"" + std::string(value) + "\""));
  };
  struct Case {
    const char* what;
    std::string text;
    std::string problem;  // empty: any (the writer may escape a control character, which the readers then
                          // disagree on)
  };
  const std::string shape =
      "is not written as an IBAN: the country's two capital letters, two check digits, then capitals and "
      "digits, 15 to 34 in all, in groups of single spaces";
  // An amount has to read one way to every reader. `295.001` could be a fraction or a group of
  // thousands, and `92233720368547758.07` has 19 digits where 15 is the limit. IBAN characters are
  // counted without blanks: in `FI21 1234 56OO` the first O is the eleventh. The payee cases hold
  // a Cyrillic letter that looks like a Latin e, and characters that cannot be seen.
  const Case cases[] = {
      {"a tab in the amount", with("amount", "12\t34"), ""},
      {"an amount that is no amount", with("amount", "twelve"),
       "`approved_amount` is \"twelve\", which does not read as an amount"},
      {"a negative amount", with("amount", "-10.00 EUR"),
       "`approved_amount` is \"-10.00 EUR\", which carries a sign, and a bill is paid with a positive amount "
       "written without one"},
      {"a plus sign", with("amount", "+295.00"),
       "`approved_amount` is \"+295.00\", which carries a sign, and a bill is paid with a positive amount "
       "written without one"},
      {"nothing to pay", with("amount", "0.00 EUR"),
       "`approved_amount` is \"0.00 EUR\", which is not above zero"},
      {"a leading zero", with("amount", "0295.00"),
       "`approved_amount` is \"0295.00\", which begins with a 0, which some readers drop and others read as "
       "another number"},
      {"an amount that reads two ways", with("amount", "295.001 EUR"),
       "`approved_amount` is \"295.001 EUR\", which reads two ways: the three digits after its \".\" are a "
       "fraction to some readers and a group of thousands to others"},
      {"more digits than a double holds", with("amount", "92233720368547758.07 EUR"),
       "`approved_amount` is \"92233720368547758.07 EUR\", which has more digits than every reader reads "
       "exactly (at most 15 in all)"},
      {"a euro sign", with("amount", "€1 234,50"),
       "`approved_amount` is \"€1 234,50\", which does not read as an amount"},
      {"another currency than the bill's", with("amount", "295.00 SEK"),
       "the currency is `` and the OK was for ``"},
      {"an IBAN with a dot", with("iban", "FI21.1234 5600 0007 85"),
       "`approved_iban` is \"FI21.1234 5600 0007 85\", which " + shape},
      {"an IBAN with two spaces", with("iban", "FI21  1234 5600 0007 85"),
       "`approved_iban` is \"FI21  1234 5600 0007 85\", which " + shape},
      {"an IBAN without its country", with("iban", "1234 5600 0007 85"),
       "`approved_iban` is \"1234 5600 0007 85\", which " + shape},
      {"an IBAN in small letters", with("iban", "fi21 1234 5600 0007 85"),
       "`approved_iban` is \"fi21 1234 5600 0007 85\", which has small letters, which a person misreads (l "
       "and 1, o and 0); an IBAN is written in capitals"},
      {"an IBAN whose check digits fail", with("iban", "FI21 1234 56OO OOO7 85"),
       "`approved_iban` is \"FI21 1234 56OO OOO7 85\", which has O as its character 11, where an IBAN of FI "
       "has a digit"},
      {"a payee mixing scripts", with("payee", "H\u0435lsingin Vesi"),
       "`approved_payee` is \"H\u0435lsingin Vesi\", which holds letters that look like those of another "
       "script"},
      {"a payee with a character that draws as nothing", with("payee", "Helsingin\U0001D159Vesi"),
       "`approved_payee` is \"Helsingin\U0001D159Vesi\", which holds a character that draws as nothing or "
       "moves the text around it"},
      {"a payee with a direction mark", with("payee", "Helsingin Vesi\u200f"),
       "`approved_payee` is \"Helsingin Vesi\\u{200f}\", which holds a character that draws as nothing or "
       "moves the text around it"},
      {"a due date that is none", with("due", "1.11.2026"),
       "`approved_due` is \"1.11.2026\", which is not a `YYYY-MM-DD` date"},
      {"a reference ending in a space", with("reference", "RF18 5390 "),
       "`approved_reference` is \"RF18 5390 \", which has white space at its end"},
      {"a C1 control", with("reference", "RF18\u00855390"), ""},
  };
  for (const Case& c : cases) {
    const auto problems = bill_payable_problems(kVault, kName, c.text, &fake_matches);
    ASSERT_NE(problems, std::nullopt) << c.what;
    if (!c.problem.empty()) {
      // The list must hold just this one problem, so a bad value may not set off further messages
      // about its copy or its stamp.
      EXPECT_EQ(*problems, Problems{c.problem}) << c.what;
    }
  }
  // Written raw by hand under the stamp, a control character is named.
  std::string raw_tab = stamped(kUnapproved);
  // The 26 bytes are the key, its colon, the opening quote and `RF18` with the blank after it,
  // which becomes a tab. The stamp no longer fits this text either, but the message is about the
  // character, which tells a person what to look for.
  raw_tab.replace(raw_tab.find("approved_reference: \"RF18 "), 26, "approved_reference: \"RF18\t");
  EXPECT_EQ(bill_payable_problems(kVault, kName, raw_tab, &fake_matches),
            Problems{"`approved_reference` is \"RF18\\t5390 0754 7034\", which holds a control character"});
  // What people write reads where it reads one way: grouped amounts, a comma for the point, an
  // IBAN in one block, a payee in any one script.
  for (const auto& [key, value] : {std::pair{"amount", "1 250,00 EUR"}, std::pair{"amount", "1,250.00"},
                                   std::pair{"amount", "295"}, std::pair{"iban", "FI2112345600000785"},
                                   std::pair{"due", "2026-1-5"}, std::pair{"payee", "Водоканал"}})
    EXPECT_EQ(bill_payable_problems(kVault, kName, with(key, value), &fake_matches), std::nullopt) << value;
}

// Stamps written before the currency and the payee were covered verify over nothing now, in
// whichever form they covered the four values: such an OK is given again.
TEST(BillPayable, AnEarlierStampOverFourValuesHoldsNoLonger) {
  // Rebuilds the covered text with the same head, vault, name and time but without currency and
  // payee. `forms` selects whether the four values go in as written or in their approval form.
  const auto earlier_stamp = [](std::string_view text, bool forms) {
    std::string covered = "bill\n" + std::string(kVault) + "\n" + std::string(kName) + "\n" +
                          bill_file_field(text, "approved_at").value_or("");
    for (std::string_view key : {"amount", "iban", "reference", "due"}) {
      const std::string value = bill_file_field(text, "approved_" + std::string(key)).value_or("");
      covered += "\n" + (forms ? approval_form(value) : value);
    }
    return fake_stamp(covered);
  };
  // The draft is needed only for its copies and its time; its own stamp is empty.
  const std::string draft = approve_bill_text(kUnapproved, "2026-10-24T09:00:00Z", "");
  for (bool forms : {false, true})
    EXPECT_EQ(bill_payable_problems(
                  kVault, kName,
                  approve_bill_text(kUnapproved, "2026-10-24T09:00:00Z", earlier_stamp(draft, forms)),
                  &fake_matches),
              Problems{"its `approved_stamp` is not the person's stamp over these values"})
        << forms;
}

TEST(BillOkWithdrawal, TheOkIsTakenOffAndTheRestKept) {
  const std::string bill = stamped(kUnapproved);
  const auto withdrawn = withdraw_bill_ok_text(bill);
  ASSERT_TRUE(withdrawn);
  // For a bill in the layout the approval writes, withdrawing undoes it exactly: the added lines
  // go and the status is `asked` again.
  EXPECT_EQ(*withdrawn, kUnapproved);
  EXPECT_FALSE(bill_file_says_approved(*withdrawn));
  EXPECT_NE(bill_payable_problems(kVault, kName, *withdrawn, &fake_matches), std::nullopt);
  // Not approved: unchanged, whatever it holds.
  EXPECT_EQ(withdraw_bill_ok_text(kUnapproved), kUnapproved);
  EXPECT_EQ(withdraw_bill_ok_text("no frontmatter"), "no frontmatter");

  // A copy written twice, one hidden in a quoted value's next line, a block value: each goes.
  std::string messy = bill;
  messy.insert(messy.find("source:"), "approved_stamp: again\nnote: \"see\napproved_at: 2026-01-01\"\n");
  // The indented `9000.00` line belongs to the block value and has to go together with its key.
  // Left behind, it would be read as a continuation of whichever line then stood above it.
  messy.insert(messy.find("approved_due"), "approved_amount: |\n  9000.00\n");
  const auto cleaned = withdraw_bill_ok_text(messy);
  ASSERT_TRUE(cleaned);
  for (std::string_view key : {"approved_at", "approved_amount", "approved_iban", "approved_reference",
                               "approved_due", "approved_payee", "approved_currency", "approved_stamp"})
    EXPECT_EQ(bill_file_field(*cleaned, key), std::nullopt) << key << "\n" << *cleaned;
  // Removing the copies is not enough; the status must change as well, or the bill would still say
  // approved.
  EXPECT_EQ(bill_file_field(*cleaned, "status"), "asked");
  EXPECT_TRUE(cleaned->ends_with("\nThe water bill.\n"));

  // A key inside a quoted value is no key: the note stays whole.
  std::string quoted = bill;
  quoted.insert(quoted.find("source:"), "note: \"see\napproved_at: 2026-01-01\"\n");
  const auto kept = withdraw_bill_ok_text(quoted);
  ASSERT_TRUE(kept);
  // Removal goes by where values begin and end, not by how a line starts, so a person's note that
  // quotes an approval key is not cut in half.
  EXPECT_THAT(*kept, HasSubstr("note: \"see\napproved_at: 2026-01-01\"\n"));
}

// Whatever fences the readers take a bill's frontmatter by, the withdrawal takes it by the same,
// keeps the bill's layout, and leaves a bill that reads "asked"; a bill whose fences YAML
// front-matter readers would not take as the readers do is never payable.
TEST(BillOkWithdrawal, EveryFenceTheReadersTakeTheWithdrawalTakes) {
  const std::string bill = stamped(kUnapproved);
  const auto fence = [&](std::string_view open, std::string_view close) {
    std::string text = bill;
    // Only the three dashes are replaced and the line breaks around them stay. The search runs
    // from the end so that it finds the closing fence.
    text.replace(text.rfind("\n---\n") + 1, 3, close);
    return text.replace(0, 3, open);
  };
  struct Case {
    std::string_view what;
    std::string text;
    bool payable;
  };
  // Every line feed gets a carriage return before it, which gives the same bill in Windows line
  // ends.
  const std::string crlf = [&] {
    std::string out;
    for (char c : bill) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  }();
  // Blanks after a fence and CR LF lines leave the bill payable. Blanks before a fence, Unicode
  // spaces beside it or a missing closing fence do not, yet the readers still see `approved` in
  // such files, so the OK must come off there too. The two cases without a closing fence differ in
  // the body: the first cuts it off, the second lets it run on after the last key.
  const Case cases[] = {
      {"plain", bill, true},
      {"blanks after the opening fence", fence("--- ", "---"), true},
      {"a tab after the closing fence", fence("---", "---\t"), true},
      {"CR LF lines", crlf, true},
      {"a blank before the opening fence", fence(" ---", "---"), false},
      {"a tab before the closing fence", fence("---", "\t---"), false},
      {"a no-break space after the opening fence", fence("---\u00A0", "---"), false},
      {"an ideographic space before the closing fence", fence("---", "\u3000---"), false},
      {"a blank before the closing fence, a body after it", fence("---", " ---"), false},
      {"the closing fence removed", bill.substr(0, bill.rfind("---\n")), false},
      {"the closing fence removed, the body left", std::string(bill).erase(bill.rfind("---\n"), 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bill_file_says_approved(c.text));
    EXPECT_EQ(bill_payable_problems(kVault, kName, c.text, &fake_matches) == std::nullopt, c.payable);
    const auto withdrawn = withdraw_bill_ok_text(c.text);
    ASSERT_TRUE(withdrawn) << c.text;
    EXPECT_EQ(bill_file_field(*withdrawn, "status"), "asked") << *withdrawn;
    for (std::string_view key : {"approved_at", "approved_amount", "approved_stamp"})
      EXPECT_EQ(bill_file_field(*withdrawn, key), std::nullopt) << key;
    EXPECT_EQ(bill_file_field(*withdrawn, "payee"), "Helsingin Vesi");
    // The layout kept: the fences and the body as they stood, each line with its own end.
    const auto before = text::find_frontmatter(c.text, kBillFrontmatter);
    // The frontmatter is located in both texts by the same rule, so the parts on either side of
    // the edited lines can be compared byte for byte: all up to the first key, and all from the
    // closing fence on.
    const auto after = text::find_frontmatter(*withdrawn, kBillFrontmatter);
    ASSERT_TRUE(after);
    EXPECT_EQ(withdrawn->substr(0, after->frontmatter_begin), c.text.substr(0, before->frontmatter_begin));
    EXPECT_EQ(withdrawn->substr(after->close), c.text.substr(before->close));
    // The result is zero when each line feed has its carriage return. The withdrawn text has fewer
    // lines, so the counts themselves differ; what must agree is whether they are zero. One line
    // rewritten with a bare line feed in a CR LF file would give 1.
    const auto bare_line_feeds = [](std::string_view t) {
      return std::ranges::count(t, '\n') - std::ranges::count(t, '\r');
    };
    EXPECT_EQ(bare_line_feeds(*withdrawn) == 0, bare_line_feeds(c.text) == 0) << *withdrawn;
  }
}

// A status written twice: the withdrawal leaves one, which the readers and YAML both read.
TEST(BillOkWithdrawal, AStatusWrittenTwiceIsWrittenOnce) {
  std::string bill = stamped(kUnapproved);
  bill.insert(bill.find("source:"), "status: approved\n");
  // Both status lines say approved, and the bill is still refused: a repeated key is a fault even
  // when its values agree.
  EXPECT_NE(bill_payable_problems(kVault, kName, bill, &fake_matches), std::nullopt);
  const auto withdrawn = withdraw_bill_ok_text(bill);
  ASSERT_TRUE(withdrawn);
  // The first and the last match being one position means there is no second status line; the next
  // check shows that one is there.
  EXPECT_EQ(withdrawn->find("status:"), withdrawn->rfind("status:")) << *withdrawn;
  EXPECT_EQ(bill_file_field(*withdrawn, "status"), "asked");
  EXPECT_TRUE(bill_file_reading_problems(*withdrawn).empty()) << *withdrawn;
}

// A second OK where the line walk does not look (a quoted or complex key, a line after a
// carriage return): the person's "no" is not written over it as though it were gone, for YAML
// readers would still read the bill as approved; the bill is not payable either way.
TEST(BillOkWithdrawal, AnOkTheWalkDoesNotSeeIsNotLeftBehind) {
  const std::string bill = stamped(kUnapproved);
  // Each planted line is invisible to the line walk but not to YAML. After the carriage return,
  // for example, the walk sees one long `note` line while YAML begins a new `status` key.
  // Stripping only what the walk finds would leave a file that YAML still reads as approved.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"'status': approved\n", "a `status` that YAML reads as approved is still there"},
      {"? status\n: approved\n", "a `status` that YAML reads as approved is still there"},
      {"note: hand edit\rstatus: approved\n", "a `status` that YAML reads as approved is still there"},
      {"\"approved_stamp\": again\n", "`approved_stamp` is still there as YAML reads it"},
  };
  for (const auto& [line, why] : cases) {
    SCOPED_TRACE(line);
    std::string planted = bill;
    planted.insert(planted.find("source:"), line);
    EXPECT_NE(bill_payable_problems(kVault, kName, planted, &fake_matches), std::nullopt);
    const auto withdrawn = withdrawn_bill_text(planted);
    ASSERT_FALSE(withdrawn);
    // `withdrawn_bill_text` carries the reason for a refusal; `withdraw_bill_ok_text` reports the
    // same refusal as nullopt only.
    EXPECT_EQ(withdrawn.error().outermost(), why);
    EXPECT_EQ(withdraw_bill_ok_text(planted), std::nullopt);
  }
  // Values the readers read otherwise than the walk are no reason to keep an OK standing.
  std::string plain_number = bill;
  // YAML may read `0123` as a number while the walk sees text. Such a difference blocks an
  // approval but not a withdrawal, because taking an OK away must not depend on the rest of the
  // file being in order.
  plain_number.replace(plain_number.find("source: mail"), 12, "source: 0123");
  EXPECT_TRUE(withdrawn_bill_text(plain_number));
}

// The OK is written only where it reads back as written: the file must read alike before, and
// nothing but the OK's keys may change.
TEST(BillApproval, TheOkIsReadBackBeforeItIsWritten) {
  const auto approved = approved_bill_text(kUnapproved, "2026-10-24T09:00:00Z", "ab12");
  ASSERT_TRUE(approved) << approved.error().outermost();
  // Where the file reads alike, the checked writer gives exactly what the plain one gives; it
  // differs only in what it refuses.
  EXPECT_EQ(*approved, approve_bill_text(kUnapproved, "2026-10-24T09:00:00Z", "ab12"));
  std::string zero = kUnapproved;
  // The 30 bytes are the whole reference line without its line break. Unquoted `0123` is a number
  // to YAML, so the OK is refused before anything is written.
  zero.replace(zero.find("reference: RF18 5390 0754 7034"), 30, "reference: 0123");
  const auto refused = approved_bill_text(zero, "2026-10-24T09:00:00Z", "ab12");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(),
            "`reference` reads `0123` line by line but as YAML as another value than a text (a list, a "
            "number, a date, true or null)");
  // A block at the end keeps its last line break when the OK's lines come after it.
  std::string block = kUnapproved;
  // The block becomes the last value before the OK's lines, so the added keys follow straight
  // after it. Its text, final line break included, has to read the same before and after.
  block.replace(block.find("source: mail\n"), 13, "note: |\n  more\n");
  EXPECT_TRUE(approved_bill_text(block, "2026-10-24T09:00:00Z", "ab12"));
  EXPECT_FALSE(approved_bill_text("no frontmatter", "2026-10-24T09:00:00Z", "ab12"));
}

// A stamped copy counts only as the app writes it (quoted), or plain where YAML 1.1 and 1.2
// readers read the same text; the cases are what readers made of copies with their quotes taken
// off (tests/quobel/bill_card_yaml_fuzz.py checks the table against PyYAML and ruamel).
TEST(BillPayable, AStampedValueCountsOnlyWhereYamlReadsItAsStamped) {
  // Takes the quotes off one approved copy. The closing quote is erased first because it stands
  // later in the text, so the position of the opening one is still right. `line` ends with the
  // opening quote, hence the minus 1.
  const auto unquoted = [](std::string text, std::string_view key) {
    const std::string line = "\napproved_" + std::string(key) + ": \"";
    const auto at = text.find(line);
    const auto end = text.find('\n', at + 1);
    text.erase(end - 1, 1);
    return text.erase(at + line.size() - 1, 1);
  };
  struct Case {
    std::string_view key, value;
    bool payable;
  };
  // Plain `7:30` is 450 to YAML 1.1, which reads it in base 60, `1_000` is 1000 there, `0o17` is
  // 15 in YAML 1.2, and `yes` is true in 1.1. `295.00` is a number, but `295,00` and `295.00 EUR`
  // are text and may stand unquoted. The rule is about the copies: the bill's own due date is
  // plain in the base bill, which is payable.
  const Case cases[] = {
      {"reference", "0123", false},     {"reference", "7:30", false},
      {"reference", "000", false},      {"reference", "yes", false},
      {"reference", "1_000", false},    {"reference", "0x1F", false},
      {"reference", "0o17", false},     {"reference", "12e3", false},
      {"reference", ".5", false},       {"reference", "On", false},
      {"reference", "~", false},        {"reference", "2026-11-01", false},
      {"reference", "RF18 5390", true}, {"reference", "12-34", true},
      {"reference", "A0123", true},     {"reference", "+_1", false},
      {"reference", "+_1_0", false},    {"reference", "+__", false},
      {"reference", "0x_", false},      {"reference", "._", false},
      {"reference", "_1", true},        {"amount", "295.00", false},
      {"amount", "295,00", true},       {"amount", "295.00 EUR", true},
      {"due", "2026-11-01", false},     {"iban", "FI21 1234 5600 0007 85", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ": " + std::string(c.value));
    std::string unapproved = kUnapproved;
    const std::string line = "\n" + std::string(c.key) + ": ";
    const auto at = unapproved.find(line) + line.size();
    // The bill holds the value quoted, as a text every reader reads alike.
    unapproved.replace(at, unapproved.find('\n', at) - at, "\"" + std::string(c.value) + "\"");
    const std::string bill = stamped(unapproved);
    // Quoted, each of these values is payable, `0123` and `yes` included, so a refusal further
    // down comes from the missing quotes and not from the value.
    ASSERT_EQ(bill_payable_problems(kVault, kName, bill, &fake_matches), std::nullopt) << bill;
    const std::string plain = unquoted(bill, c.key);
    // Makes sure that the quotes really are gone and the value is otherwise whole before the
    // result is judged.
    ASSERT_THAT(plain, HasSubstr("approved_" + std::string(c.key) + ": " + std::string(c.value) + "\n"));
    EXPECT_EQ(bill_payable_problems(kVault, kName, plain, &fake_matches) == std::nullopt, c.payable) << plain;
  }
}

}  // namespace
}  // namespace tavrin::decisions
