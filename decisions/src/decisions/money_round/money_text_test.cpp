/*
 * Checks the money text functions mostly through tables of input and expected result, so a new
 * rule usually means a new row. Amounts are tested in both directions: text to cents, cents to
 * text, and a round trip that feeds the writers' output to the reader in many languages. Markdown
 * tables, header lookup, front matter, YAML scalars and cell clean-ups are tested on short literal
 * texts. The readers of holdings, debts and costs are run here too, since they turn the same
 * tables and amounts into typed rows. The tests share no state and can run in any order.
 */
#include "decisions/money_round/money_text.h"

#include <gtest/gtest.h>

#include "decisions/money_round/holdings_rows.h"
#include "decisions/testing/best_time.h"

namespace tavrin::decisions {
namespace {

// The count of digits after the last mark decides its meaning. In "1,234.56" two digits follow the
// ".", so it is the decimal mark and the result is 123456 cents. In "−12,345" three digits follow
// the ",", so it groups and the result is 12345 euros, or -1234500 cents.
TEST(MoneyTextTest, AmountsInCents) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> cents;
  };
  // The largest readable amount is INT64_MAX cents, 92233720368547758.07, and one cent more gives
  // none instead of wrapping. In "1.000," the final "," is a decimal mark with no digits after it,
  // so the "." is left to group. "1,000.000" fails because its last mark has three digits after it
  // and must group, yet the other mark is a different character.
  const Case cases[] = {
      {"€1 234,50", 123450},
      {"1.234,5", 123450},
      {"1,234.56", 123456},
      {"\xE2\x88\x92"
       "12,345",
       -1234500},
      // Three digits after the last mark: it groups thousands, as the app writes them.
      {"€1,000", 100000},
      {"1.000 €", 100000},
      {"€10,000", 1000000},
      {"€1,000,000", 100000000},
      {"1.000.000 €", 100000000},
      {"1,999", 199900},
      {"12,345,678.9", 1234567890},
      {"1 000 000,05", 100000005},
      {"12", 1200},
      {".5", 50},
      {"5.", 500},
      {"+7", 700},
      {"- 5", -500},
      {"1\xC2\xA0"
       "250.00",
       125000},
      {"1\xE2\x80\xAF"
       "250",
       125000},
      {"92233720368547758.07", INT64_MAX},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"\xE2\x80\x94", std::nullopt},
      {"€", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"12 kr", std::nullopt},
      {"$5", std::nullopt},
      {"1'234", std::nullopt},
      {"12-", std::nullopt},
      {"- 5 -", std::nullopt},
      {"--5", std::nullopt},
      {"1\t2", std::nullopt},
      // Grouping marks split the whole part in threes, with one character that is not the
      // decimal mark; anything else would be a misread amount.
      {"1.000,", 100000},
      {"1,,000", std::nullopt},
      {",5,000", std::nullopt},
      {"1,.50", std::nullopt},
      {"1.2.3", std::nullopt},
      {"12.3456", std::nullopt},
      {"0,005", std::nullopt},
      {"1234,567", std::nullopt},
      {"1,000.000", std::nullopt},
      {"1.000.00", std::nullopt},
      {"1,00,000", std::nullopt},
      {"92233720368547758.08", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"9,223,372,036,854,775,807", std::nullopt},
      // Longer than any amount a person writes: refused before it is scanned.
      {std::string(kMoneyCellLimit + 1, '1'), std::nullopt},
      {std::string(kMoneyCellLimit - 2, '0') + "12", 1200},
  };
  // One case is longer than kMoneyCellLimit, so the failure message quotes just the first 40
  // bytes.
  for (const Case& c : cases) EXPECT_EQ(parse_money_amount_cents(c.text), c.cents) << c.text.substr(0, 40);

  // Blanks are dropped in one pass, and a cell no person writes is refused before that.
  std::string spaced;
  while (spaced.size() < (800 << 10)) spaced += "1 ";
  // Declared outside the lambda so that the result of the timed call can still be checked
  // afterwards. The text is 819,200 bytes of "1 ", far over the limit, so the expected answer is
  // none.
  std::optional<std::int64_t> read;
  EXPECT_LT(testing::best_time([&] { read = parse_money_amount_cents(spaced); }).count(), 50);
  EXPECT_EQ(read, std::nullopt);
  // Blanks count towards the limit: 4092 of them and the four bytes of "1,00" make exactly 4096,
  // the longest text that is still read.
  EXPECT_EQ(parse_money_amount_cents(std::string(kMoneyCellLimit - 4, ' ') + "1,00"), 100);
}

// Every language of the catalogs writes an amount that reads back as the same cents: the euro
// text, the bare figure, the figure with decimals, and the sign put on either side.
TEST(MoneyTextTest, AmountsTheAppWritesReadBackInEveryLanguage) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string nbsp = "\xC2\xA0";
  const std::string minus = "\xE2\x88\x92";
  // "sv-FI" is not a two-byte code, so it stands for the languages that fall back to the
  // "1,234.56" format.
  for (const char* language : {"ar", "cs", "da", "de", "en", "es", "et", "fi", "fr", "he", "id", "it",   "ja",
                               "ko", "nb", "nl", "pl", "pt", "ru", "sv", "tr", "uk", "vi", "zh", "sv-FI"}) {
    // Whole thousands are the risky values here: 100000 cents is written without decimals as
    // "1,000" or "1.000", and the reader must not take that mark for a decimal one. 5 covers an
    // amount below one euro, and 123456789 has both grouping and decimals.
    for (std::int64_t magnitude : std::initializer_list<std::int64_t>{5, 100, 100000, 1000000, 100000000,
                                                                      123456789, 100000000000000}) {
      for (std::int64_t cents : {magnitude, -magnitude}) {
        // The sign is cut off the figure so that the forms below can put "€" between the two. In
        // de, -123456789 gives the sign "−" and the figure "1.234.567,89", which join again as
        // "−€1.234.567,89".
        std::string figure = format_cents_grouped(cents, language, false);
        std::string sign;
        if (figure.starts_with(minus)) {
          sign = minus;
          figure.erase(0, minus.size());
        }
        // The first three forms are what the writers return; the others are built by hand, with
        // "€" on either side and with no blank, a no-break space or a plain space.
        const std::string forms[] = {
            format_money_amount(cents, language),
            format_cents_grouped(cents, language, false),
            format_cents_grouped(cents, language, true),
            sign + euro + figure,
            sign + euro + nbsp + figure,
            sign + figure + euro,
            sign + figure + nbsp + euro,
            sign + figure + " " + euro,
        };
        for (const std::string& form : forms)
          EXPECT_EQ(parse_money_amount_cents(form), cents) << language << ": " << form;
      }
    }
  }
}

// The first table mixes line endings and ends at the blank line. Its rows keep the cells they
// have: one is longer than the header, and "|x" has no closing "|" but still gives one cell.
TEST(MoneyTextTest, TablesAreReadFromLines) {
  const auto tables = markdown_tables(
      "intro\n| a | B |\r\n|:--|--:|\r\n| 1 | 2 | 3 |\n|x\n\n| c |\n| d |\n|---|\n| e |\n| f |\n");
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].header, (std::vector<std::string>{"a", "B"}));
  EXPECT_EQ(tables[0].rows, (std::vector<std::vector<std::string>>{{"1", "2", "3"}, {"x"}}));
  // "| c |" has no separator under it; "| d |" does.
  EXPECT_EQ(tables[1].header, std::vector<std::string>{"d"});
  EXPECT_EQ(tables[1].rows.size(), 2u);
  // A separator needs a "-"; a lone header line at the end is no table.
  EXPECT_TRUE(markdown_tables("| a |\n| :: |\n| b |").empty());
  EXPECT_TRUE(markdown_tables("| a |").empty());
  // "ÄRENDE" has to match "ärende", which lower-casing ASCII letters alone would miss. Blanks are
  // not forgiven, so " status" is not found.
  EXPECT_EQ(find_name_ignoring_case({"Bill", "STATUS", "Ärende"}, "status"), 1u);
  EXPECT_EQ(find_name_ignoring_case({"Bill", "ÄRENDE"}, "ärende"), 1u);
  EXPECT_EQ(find_name_ignoring_case({" status"}, "status"), std::nullopt);
}

TEST(MoneyTextTest, SavingsPhraseAndScalars) {
  EXPECT_TRUE(contains_savings_total_phrase("x RUNNING total of Verified savings: €0"));
  // The colon belongs to the phrase, so the same words without it do not count.
  EXPECT_FALSE(contains_savings_total_phrase("Running total of verified savings"));
  EXPECT_EQ(books_yaml_scalar(""), "");
  EXPECT_EQ(books_yaml_scalar("Acme AB"), "Acme AB");
  // A final ":" would make YAML read a key, and a leading "'" would open a quoted text, so both
  // force double quotes. In the last case ": " forces them, and the quote inside is then escaped
  // with a backslash.
  EXPECT_EQ(books_yaml_scalar("Acme:"), "\"Acme:\"");
  EXPECT_EQ(books_yaml_scalar("'quoted'"), "\"'quoted'\"");
  EXPECT_EQ(books_yaml_scalar("a\"b: c"), "\"a\\\"b: c\"");
}

// A holdings row needs an account or a holding: the row with just a value of 5 is dropped, while
// the one with only an account stays. The second table has an account column but yields no
// holdings, so three remain.
TEST(MoneyTextTest, HoldingsDebtsAndCostsRows) {
  const auto holdings = read_holdings(
      "| Account | Holding | Value | ISIN |\n|---|---|---|---|\n| ISK | Fund A | €1 234,50 | SE1 |\n"
      "| ISK |  | 10 | |\n|  |  | 5 | |\n| ISK | Fund B | n/a |\n\n"
      "| account | put in |\n|---|---|\n| ISK | 100 |\n");
  ASSERT_EQ(holdings.size(), 3u);
  EXPECT_EQ(holdings[0], (Holding{.value_cents = 123450,
                                  .account = "ISK",
                                  .holding = "Fund A",
                                  .isin = "SE1",
                                  .units = "",
                                  .value = "€1 234,50",
                                  .currency = "",
                                  .read_at = "",
                                  .source = ""}));
  EXPECT_EQ(holdings[1].value_cents, 1000);
  // An unreadable value does not drop the row; the cents are none and the text is kept as written.
  EXPECT_EQ(holdings[2].value_cents, std::nullopt);
  EXPECT_EQ(holdings[2].value, "n/a");

  const auto debts =
      read_debt_rows("| Loan | Balance | Next reset |\n|-|-|-|\n| Home | 1 000 000 | 2027-01-01 |\n");
  ASSERT_EQ(debts.size(), 1u);
  EXPECT_EQ(debts[0].next_reset, "2027-01-01");

  const auto costs = read_cost_rows(
      "| holding | fees | kind |\n|-|-|-|\n| A | 12,5 | Statement |\n| B | x | ESTIMATE |\n| C | 1 | guess "
      "|\n");
  ASSERT_EQ(costs.size(), 3u);
  // "12,5" has one digit after the mark, so it reads as 12.50. The kind is matched without regard
  // to case, and an unknown word becomes Other.
  EXPECT_EQ(costs[0].fees, 1250);
  EXPECT_EQ(costs[0].kind, CostKind::Statement);
  EXPECT_EQ(costs[1].kind, CostKind::Estimate);
  EXPECT_EQ(costs[2].kind, CostKind::Other);
}

}  // namespace
}  // namespace tavrin::decisions

namespace tavrin::decisions {
namespace {

TEST(MoneyTextTest, FrontMatterValues) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> value;
  };
  // A comment needs two blanks before "#", so "x # note" is kept whole. Quotes are dropped only as
  // a double pair: single quotes stay, and so does a lone double quote.
  const Case cases[] = {
      {"---\nnote: x  # note\n---\n", "note", "x"},
      {"---\nnote: x # note\n---\n", "note", "x # note"},
      {"---\nq: \"quoted\"\ns: 'single'\n---\n", "q", "quoted"},
      {"---\nq: \"quoted\"\ns: 'single'\n---\n", "s", "'single'"},
      {"---\nk: first\nk: second\n---\n", "k", "second"},
      {"---\nk: open\nother: 1\n", "k", "open"},  // never closed: read to the end
      {" --- \r\nk: v\r\n---\r\n", "k", "v"},
      {"\n---\nk: v\n---\n", "k", std::nullopt},  // a blank first line: no front matter
      {"---\nk:\n---\n", "k", ""},
      {"---\nK: v\n---\n", "k", std::nullopt},
      {"---\n---\nk: after\n", "k", std::nullopt},
      {"---", "k", std::nullopt},
      {"---\n: no key\nk: \"\n---\n", "k", "\""},
  };
  for (const Case& c : cases) EXPECT_EQ(front_matter_key_values(c.text, c.key), c.value) << c.text;

  // The body starts right after the closing line's line feed, so the blank line is part of it. An
  // unclosed front matter counts as body here, although front_matter_key_values still reads keys
  // from it.
  EXPECT_EQ(markdown_body_after_front_matter("---\na: 1\n---\n\n# Body\n"), "\n# Body\n");
  EXPECT_EQ(markdown_body_after_front_matter("---\na: 1\n---"), "");
  EXPECT_EQ(markdown_body_after_front_matter("---\na: 1\n"), "---\na: 1\n");
  EXPECT_EQ(markdown_body_after_front_matter("---"), "---");
  EXPECT_EQ(markdown_body_after_front_matter("# Plain"), "# Plain");
}

TEST(MoneyTextTest, AmountsWrittenPerLanguage) {
  const std::string nbsp = "\xC2\xA0";
  const std::string minus = "\xE2\x88\x92";
  struct Case {
    std::int64_t cents;
    const char* language;
    std::string text;
  };
  // "SV" is lower-cased and found, but "sv-SE" is longer than two bytes and gets the fallback.
  // INT64_MIN matters because its magnitude, 9223372036854775808, does not fit in int64_t, so
  // simply negating the amount would overflow.
  const Case cases[] = {
      {123450, "en", "€1,234.50"},
      {123450, "de", "1.234,50" + nbsp + "€"},
      {123450, "sv", "1" + nbsp + "234,50" + nbsp + "€"},
      {123450, "SV", "1" + nbsp + "234,50" + nbsp + "€"},
      {123450, "sv-SE", "€1,234.50"},
      {123450, "nl", "€" + nbsp + "1.234,50"},
      {123450, "tr", "€1.234,50"},
      {-123450, "fr", minus + "1" + nbsp + "234,50" + nbsp + "€"},
      {-5000, "en", minus + "€50"},
      {-5000, "de", minus + "50" + nbsp + "€"},
      {0, "en", "€0"},
      {5, "en", "€0.05"},
      {100, "en", "€1"},
      {123456789, "de", "1.234.567,89" + nbsp + "€"},
      {INT64_MIN, "en", minus + "€92,233,720,368,547,758.08"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_money_amount(c.cents, c.language), c.text) << c.cents << c.language;
  EXPECT_EQ(format_cents_grouped(100, "en", true), "1.00");
  EXPECT_EQ(format_cents_grouped(-5, "en", true), minus + "0.05");
  EXPECT_EQ(format_cents_grouped(100000, "de", false), "1.000");
  // The fields are, in order, decimal mark, group mark, symbol after the figure, and space between
  // the two.
  EXPECT_EQ(money_number_format("pt"), (MoneyNumberFormat{",", ".", true, true}));
  EXPECT_EQ(money_number_format("xx"), (MoneyNumberFormat{".", ",", false, false}));
}

TEST(MoneyTextTest, CellCleanUps) {
  EXPECT_EQ(strip_emphasis_markers(" **Streaming** "), "Streaming");
  // Only doubled markers are removed; a single "*" or "_" may belong to the name and stays.
  EXPECT_EQ(strip_emphasis_markers("__a__ *b* _c_"), "a *b* _c_");
  EXPECT_EQ(strip_emphasis_markers("****"), "");
  // The hyphen, the en dash and the em dash each mean an empty cell, with or without blanks around
  // them. Two hyphens do not, and a cell that is no dash keeps its blanks.
  for (const char* dash : {"-", " \xE2\x80\x93 ", "\xE2\x80\x94"}) EXPECT_EQ(blank_if_dash(dash), "") << dash;
  EXPECT_EQ(blank_if_dash(" 12 "), " 12 ");
  EXPECT_EQ(blank_if_dash("--"), "--");
  EXPECT_EQ(find_savings_phrase("x\nrunning TOTAL of verified savings: 1"), 2u);
}

}  // namespace
}  // namespace tavrin::decisions
