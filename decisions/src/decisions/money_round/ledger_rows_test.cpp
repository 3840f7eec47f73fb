/*
 * Pins how ledger text becomes rows, from a full row down to damaged files. The early tests check
 * single rows, table borders and the cell parsers with small literals. The last test cuts one
 * sample at every byte and feeds the pieces to the ledger readers and to other readers and label
 * functions of the round, where mostly a normal return is what counts.
 */
#include "decisions/money_round/ledger_rows.h"

#include <gtest/gtest.h>

#include "decisions/money_round/round_file.h"

namespace tavrin::decisions {
namespace {

using Certainty = RowCertainty::Kind;

// Holds the header and separator lines, so a test adds only data rows.
constexpr std::string_view kLedgerHeader =
    "| id | date | account | bank text | amount | name | certainty | category | verbs | evidence | named_at "
    "|\n"
    "|---|---|---|---|---|---|---|---|---|---|---|\n";

TEST(LedgerRowsTest, ReadsTheRoundsRow) {
  const auto rows =
      parse_money_row(std::string(kLedgerHeader) +
                      "| 2026-08-22-joint-03 | 2026-08-22 | Joint account | PAYMENT SERVICE AB | "
                      "\xE2\x88\x92"
                      "118.00 | | unnamed | | Find out what this was | | |\n");
  ASSERT_EQ(rows.size(), 1u);
  const MoneyRow& row = rows[0];
  EXPECT_EQ(row.id, "2026-08-22-joint-03");
  EXPECT_EQ(row.bank_text, "PAYMENT SERVICE AB");
  // The literal is split after the minus sign because a hex escape takes in all hex digits that
  // follow, and `118` would become part of it.
  EXPECT_EQ(row.amount_text,
            "\xE2\x88\x92"
            "118.00");
  // The minus here is the Unicode sign, not the ASCII hyphen, and still gives a negative amount:
  // 118.00 becomes -11800 cents.
  EXPECT_EQ(row.amount_cents, -11800);
  EXPECT_EQ(row.certainty.kind, Certainty::unnamed);
  EXPECT_EQ(row.verbs, std::vector<std::string>{"Find out what this was"});
  EXPECT_EQ(row.name, "");
  EXPECT_EQ(row.category, "");
  EXPECT_EQ(row.named_at, std::nullopt);
  EXPECT_TRUE(row.extras.empty());
}

TEST(LedgerRowsTest, TablesColumnsAndRowShapes) {
  // Case-blind header, a short row, a second "amount", an extra axis; CRLF lines.
  const auto rows = parse_money_row(
      "| ID | Amount | Date | holiday | amount |\r\n|:---|---:|---|---|---|\r\n| a | 1,5 | 2026-01-01 | Rome "
      "| 9 |\r\n"
      "| b | x |\r\n|  | 3 |\r\n\r\nprose\n| id | date |\n|---|---|\n| c | 2026 |\n");
  // Rows a and b. The row with an empty id is dropped, and the last table has no `amount` column,
  // so c is not read.
  ASSERT_EQ(rows.size(), 2u);
  // The first `amount` column is used: `1,5` gives 150 cents, and the 9 in the second one is
  // neither read nor listed as an extra.
  EXPECT_EQ(rows[0].amount_cents, 150);
  EXPECT_EQ(rows[0].date, "2026-01-01");
  using Extras = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(rows[0].extras, (Extras{{"holiday", "Rome"}}));
  EXPECT_EQ(rows[1].amount_cents, std::nullopt);
  EXPECT_EQ(rows[1].date, "");
  // Row b ends before the holiday column, yet the extra is present with an empty cell.
  EXPECT_EQ(rows[1].extras, (Extras{{"holiday", ""}}));

  // Two tables apart both read; one right under another becomes rows of the first.
  EXPECT_EQ(
      parse_money_row("| id | amount |\n|-|-|\n| a | 1 |\n\n| id | amount |\n|-|-|\n| b | 2 |\n").size(), 2u);
  const auto joined =
      parse_money_row("| id | amount |\n|-|-|\n| a | 1 |\n| id | amount |\n|-|-|\n| b | 2 |\n");
  // Without a blank line between them, the second header, its separator and its row are all data
  // rows of the first table: 1 + 3 = 4.
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(joined[1].id, "id");
  EXPECT_EQ(joined[2].id, "-");
  // A separator needs a "-".
  EXPECT_TRUE(parse_money_row("| id | amount |\n| | |\n| a | 1 |\n").empty());
  // Nor does a cell with a tab between its dashes count as a separator, so there is no table at
  // all.
  EXPECT_TRUE(parse_money_row("| id | amount |\n| :--- | -\t- |\n| a | 1 |\n").empty());
}

TEST(LedgerRowsTest, CertaintyVerbsAndStamps) {
  struct Case {
    const char* cell;
    RowCertainty certainty;
  };
  // Known words match whatever their case and outer spaces, and an empty cell means unnamed. Only
  // the unknown word is carried along as text.
  const Case certainties[] = {
      {"named", {Certainty::named, ""}},
      {" GUESS ", {Certainty::guess, ""}},
      {"", {Certainty::unnamed, ""}},
      {"Unnamed", {Certainty::unnamed, ""}},
      {" You Said ", {Certainty::you_said, ""}},
      {"you-said", {Certainty::you_said, ""}},
      {"Maybe", {Certainty::other, "Maybe"}},
  };
  for (const Case& c : certainties) EXPECT_EQ(parse_row_certainty(c.cell), c.certainty) << c.cell;

  const auto rows = parse_money_row(
      "| id | amount | verbs | named_at |\n|-|-|-|-|\n| a | 1 | Cancel \xC2\xB7 \xC2\xB7 Look for a better "
      "deal \xC2\xB7  | "
      " 2026-09-14T11:02  |\n");
  ASSERT_EQ(rows.size(), 1u);
  // The cell has three dots, which make four pieces; two of them are blank and vanish.
  EXPECT_EQ(rows[0].verbs, (std::vector<std::string>{"Cancel", "Look for a better deal"}));
  // The stored stamp is trimmed, though the cell was written with spaces around it.
  EXPECT_EQ(rows[0].named_at, "2026-09-14T11:02");

  for (const char* yes : {"2026-09-14T11:02", "2026-09-14 11:02", "2026-09-14T11:02:33", "1-2-3T4:5"})
    EXPECT_TRUE(is_named_at_stamp(yes)) << yes;
  // Seconds are refused after a space but allowed after a `T`. A zone letter fails the digit test,
  // and so does the empty piece after a final colon.
  for (const char* no : {"2026-09-14 11:02:33", "2026-09-14T11:02Z", "14.9.2026 11:02", "2026-09-14",
                         "2026-09-14T", "2026-09-14T11:"})
    EXPECT_FALSE(is_named_at_stamp(no)) << no;

  for (const char* yes : {"2026-05", "2026-12", "2026-+1"}) EXPECT_TRUE(is_year_month(yes)) << yes;
  // The leading space fails because the year piece is then five characters long.
  for (const char* no : {"2026-13", "2026-00", "2026-5", "2026-05-01", " 2026-05", "20x6-05"})
    EXPECT_FALSE(is_year_month(no)) << no;
}

TEST(LedgerRowsTest, CommitmentsOfTheFirstCommitmentTable) {
  const auto rows = read_commitment_rows(
      "| x | y |\n|-|-|\n| 1 | 2 |\n\n"
      "| Commitment | €/year | cadence | last seen | status | recoverable |\n|-|-|-|-|-|-|\n"
      "| [**Streaming**](items/streaming.md) | 1 558,80 | monthly | 2026-08-02 | **kept** | no |\n"
      "| [x](y | 5 | | | | |\n| **** | 1 | | | | |\n\n"
      "| commitment |\n|-|\n| Later |\n");
  // The table without a `commitment` column is passed over. In the next one the `****` row has no
  // name left and is dropped, while the unfinished link keeps its row.
  ASSERT_EQ(rows.size(), 2u);
  // Bold marks and the link are taken off the name, the link target is kept apart, and 1 558,80
  // becomes 155880 cents.
  EXPECT_EQ(rows[0], (CommitmentRow{155880, "Streaming", "items/streaming.md", "monthly", "2026-08-02", "no",
                                    "kept"}));
  EXPECT_EQ(rows[1].name, "[x](y");
  EXPECT_EQ(rows[1].link, std::nullopt);
  // The first commitment table gives no rows, and `Later` in the second must still not appear.
  EXPECT_TRUE(
      read_commitment_rows("| commitment |\n|-|\n| **** |\n\n| commitment |\n|-|\n| Later |\n").empty());
}

}  // namespace
}  // namespace tavrin::decisions

#include "decisions/money_round/ask_text.h"
#include "decisions/money_round/money_dates.h"

namespace tavrin::decisions {
namespace {

// Files the round or a person left half-written, or with one enormous cell: every reader gives
// what it can and never runs past the text.
TEST(LedgerRowsTest, TruncatedAndHugeFiles) {
  const std::string sample =
      "---\nrelease: 0.2.0\nskill_changes: ['a', b]\n---\n| id | amount | Date | verbs | named_at | holiday "
      "|\n"
      "|---|---|---|---|---|---|\n| r\xC3\xA9 | \xE2\x88\x92"
      "1 234,50 | 2026-08-02 | Cancel \xC2\xB7 Keep | 2026-08-02T10:01 | "
      "Rome |\n\nRunning total of verified savings: **\xE2\x82\xAC"
      "1,240 a year**\n| commitment | source | window |\n"
      "|-|-|-|\n| [**S**](items/s.md) | Bank | 2025-01-01 \xE2\x80\x93 2025-12-31 |\n";
  // The bound includes the full size, so the whole sample is read too. Cuts also fall inside
  // multi-byte characters, leaving invalid UTF-8 at the end of the piece.
  for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
    const std::string_view part(sample.data(), cut);
    // The sample holds one ledger row and one commitment, so no cut may produce more. The calls
    // cast to void have no expected value; they only have to return.
    EXPECT_LE(parse_money_row(part).size(), 1u);
    EXPECT_LE(read_commitment_rows(part).size(), 1u);
    (void)read_round_file(part);
    (void)yearly_verified_savings(part);
    (void)amount_phrase_label(part, {"de", std::nullopt});
    (void)short_date_label(part, "ru");
    (void)date_label_within_year(part, part);
    (void)iso_date_label(part);
    (void)read_source_row({"source", "window"}, {"Bank", std::string(part)}, 0, "en");
  }
  // 1 << 20 is 1048576 nines, far beyond a 64-bit integer. The amount must come back as none
  // instead of wrapping, with the cell kept in full as text.
  const std::string huge_cell(1 << 20, '9');
  const auto rows = parse_money_row("| id | amount |\n|-|-|\n| r | " + huge_cell + " |\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].amount_cents, std::nullopt);  // does not fit
  EXPECT_EQ(rows[0].amount_text.size(), huge_cell.size());
}

}  // namespace
}  // namespace tavrin::decisions
