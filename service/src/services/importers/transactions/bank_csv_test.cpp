/*
 * Checks the bank CSV import at three depths: cell readers on single texts, whole files read into
 * entries, and imports that write a data file and day notes to disk. Most file cases compare
 * rendered lines with expected ones, so a change of wording, order or offset shows up as a text
 * difference. Rows are read in the zone of the TZ variable, so tests that depend on it set it
 * before they read. A generated file for each of several zones compares clock-change days minute
 * by minute with a separately resolved instant.
 */
#include "services/importers/transactions/bank_csv.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "services/importers/breadcrumb_test_vault.h"
#include "services/importers/breadcrumb_time.h"
#include "services/importers/transactions/bank_csv_cells.h"
#include "testing/breadcrumb_source.h"
#include "testing/files.h"
#include "testing/scoped_env.h"

namespace tavrin::services::importers {
namespace bank_csv_test {

// Rows are read in the machine's zone; these cases are written for Helsinki (+0200, summer +0300).
class HelsinkiTime : public ::testing::Test {
 protected:
  // As a member of the fixture it is set before the test body runs, and googletest builds a new
  // fixture for each test. The UTC times expected below hold only in this zone.
  tavrin::testing::ScopedEnv tz_{"TZ", "Europe/Helsinki"};
};

// "date detail | text | tz | UTC time" of each entry.
std::vector<std::string> rows(std::string_view csv, const std::string& account = "Checking") {
  auto entries = transactions_from_csv(csv, account);
  // An ASSERT can't be used in a function that returns a value, so the failure is recorded here
  // and the return below keeps the empty result from being read.
  EXPECT_TRUE(entries) << entries.error().to_string();
  std::vector<std::string> out;
  if (!entries) return out;
  for (const auto& e : *entries) {
    // Only the UTC hour and minute are printed, not the UTC date. A row of 2024-03-05 without a
    // time starts at local midnight, which is 22:00Z on the evening before.
    auto t = timefmt::to_datetime(timefmt::Instant{e.ts, 0});
    out.push_back(fmt::format("{} {} | {} | {} | {:02}:{:02}Z", e.date, e.source_detail, e.text, e.tz,
                              t->hour, t->minute));
    // These hold for every entry, so they are checked here once and left out of the expected
    // lines.
    EXPECT_EQ(e.source, "Transactions");
    EXPECT_EQ(e.hours, 0.0);
  }
  return out;
}

// Each case is a whole file and the lines it must give. A detail ending in "· day" marks a row
// without a time, placed at local midnight: 22:00Z at +0200, 21:00Z at +0300. Expected lines are
// in order of instant, and rows with the same instant keep their order in the file, as B and D do
// in the out-of-order case.
TEST_F(HelsinkiTime, FilesToEntries) {
  struct Case {
    std::string name;
    std::string csv;
    std::vector<std::string> expected;
  };
  // In the clock-change cases a time skipped in March keeps +0200, so 03:00 is 01:00Z, the same
  // instant as 04:00 at +0300; A comes before C because it was read first. A time that occurs
  // twice in October takes its first pass, so 03:30 is 00:30Z at +0300.
  const Case cases[] = {
      {"byte-order mark, semicolons",
       "\xEF\xBB\xBF"
       "Datum;Text;Belopp\n2024-03-05;ICA Maxi;-123,45\n",
       {"2024-03-05 Checking · day | Paid 123.45: ICA Maxi | +0200 | 22:00Z"}},
      {"preamble and a time column",
       "Account statement\nAccount: 123\n\nDate,Time,Description,Amount\r\n2024-03-05,14:30,Coffee "
       "shop,-4.50\r\n",
       {"2024-03-05 Checking | Paid 4.50: Coffee shop | +0200 | 12:30Z"}},
      {"no time column",
       "Date,Description,Amount\n2024-03-05,Coffee shop,-4.50\n",
       {"2024-03-05 Checking · day | Paid 4.50: Coffee shop | +0200 | 22:00Z"}},
      {"time inside the date cell",
       "Date,Description,Amount\n2024-03-05 14:30:00,Shop,3\n2024-07-01T09:15,Kiosk,4\n",
       {"2024-03-05 Checking | Received 3.00: Shop | +0200 | 12:30Z",
        "2024-07-01 Checking | Received 4.00: Kiosk | +0300 | 06:15Z"}},
      {"dotted dates",
       "Date;Description;Amount\n05.03.2024;A;1\n05.03.24;B;2\n",
       {"2024-03-05 Checking · day | Received 1.00: A | +0200 | 22:00Z",
        "2024-03-05 Checking · day | Received 2.00: B | +0200 | 22:00Z"}},
      // 03/25 shows the file writes the month first, so its 05/03 is 3 May.
      {"month or day first",
       "Date,Description,Amount\n03/25/2024,A,1\n05/03/2024,B,2\n",
       {"2024-03-25 Checking · day | Received 1.00: A | +0200 | 22:00Z",
        "2024-05-03 Checking · day | Received 2.00: B | +0300 | 21:00Z"}},
      {"debit and credit",
       "Date,Description,Debit,Credit\n2024-03-05,Shop,\"12,00\",\n2024-03-06,Salary,,100\n",
       {"2024-03-05 Checking · day | Paid 12.00: Shop | +0200 | 22:00Z",
        "2024-03-06 Checking · day | Received 100.00: Salary | +0200 | 22:00Z"}},
      {"zero and undated rows",
       "Date;Text;Amount\n2024-03-05;Nothing;0,00\n;Undated;5\nsoon;Bad;5\n2024-03-05;Kept;1\n",
       {"2024-03-05 Checking · day | Received 1.00: Kept | +0200 | 22:00Z"}},
      {"two description columns",
       "Reference,Amount,Date,Description\nRef 1,5,2024-03-05,Desc  one\n   "
       ",6,2024-03-06,Only\n,7,2024-03-07,\n",
       {"2024-03-05 Checking · day | Received 5.00: Desc one · Ref 1 | +0200 | 22:00Z",
        "2024-03-06 Checking · day | Received 6.00: Only | +0200 | 22:00Z",
        "2024-03-07 Checking · day | Received 7.00:  | +0200 | 22:00Z"}},
      {"tabs, no-break spaces and short rows",
       "Date,Amount,Text,Reference\n2024-03-05,5, Coffee\tshop ,\u00a0\u00a0\n2024-03-06,6,Short\n",
       {"2024-03-05 Checking · day | Received 5.00: Coffee shop | +0200 | 22:00Z",
        "2024-03-06 Checking · day | Received 6.00: Short | +0200 | 22:00Z"}},
      {"quoted cells and currency",
       "Date,Description,Amount,Currency\n2024-03-05,\"Shop, Inc "
       "\"\"North\"\"\",-12.5,SEK\n2024-03-06,Bar,-1,\n",
       {"2024-03-05 Checking · day | Paid 12.50 SEK: Shop, Inc \"North\" | +0200 | 22:00Z",
        "2024-03-06 Checking · day | Paid 1.00: Bar | +0200 | 22:00Z"}},
      {"ISO 8859-1",
       "Datum;Text;Belopp\n2024-03-05;K\xf6k;-1\n",
       {"2024-03-05 Checking · day | Paid 1.00: Kök | +0200 | 22:00Z"}},
      // Clocks go forward at 03:00 on 31 March: 03:30 does not exist and keeps the winter offset.
      {"spring forward and fall back",
       "Date,Time,Description,Amount\n2024-03-31,03:30,Gap,1\n2024-10-27,03:30,Fold,1\n",
       {"2024-03-31 Checking | Received 1.00: Gap | +0200 | 01:30Z",
        "2024-10-27 Checking | Received 1.00: Fold | +0300 | 00:30Z"}},
      // Rows of one day read around the change, after rows of its other hours.
      {"the hours around a clock change",
       "Date,Time,Description,Amount\n2024-03-31,04:00,A,1\n2024-03-31,02:59,B,1\n2024-03-31,03:00,C,1\n"
       "2024-03-31,02:00,D,1\n2024-10-27,04:00,E,1\n2024-10-27,03:59,F,1\n2024-10-27,02:59,G,1\n"
       "2024-10-27,03:00,H,1\n",
       {"2024-03-31 Checking | Received 1.00: D | +0200 | 00:00Z",
        "2024-03-31 Checking | Received 1.00: B | +0200 | 00:59Z",
        "2024-03-31 Checking | Received 1.00: A | +0300 | 01:00Z",
        "2024-03-31 Checking | Received 1.00: C | +0200 | 01:00Z",
        "2024-10-27 Checking | Received 1.00: G | +0300 | 23:59Z",
        "2024-10-27 Checking | Received 1.00: H | +0300 | 00:00Z",
        "2024-10-27 Checking | Received 1.00: F | +0300 | 00:59Z",
        "2024-10-27 Checking | Received 1.00: E | +0200 | 02:00Z"}},
      {"rows far out of order",
       "Date;Text;Amount\n2024-03-07;A;1\n2024-03-05;B;1\n2024-03-06;C;1\n2024-03-05;D;1\n2024-03-04;E;1\n"
       "2024-03-07;F;1\n",
       {"2024-03-04 Checking · day | Received 1.00: E | +0200 | 22:00Z",
        "2024-03-05 Checking · day | Received 1.00: B | +0200 | 22:00Z",
        "2024-03-05 Checking · day | Received 1.00: D | +0200 | 22:00Z",
        "2024-03-06 Checking · day | Received 1.00: C | +0200 | 22:00Z",
        "2024-03-07 Checking · day | Received 1.00: A | +0200 | 22:00Z",
        "2024-03-07 Checking · day | Received 1.00: F | +0200 | 22:00Z"}},
      {"a quoted cell over two lines keeps its row",
       "Date,Description,Amount\n2024-03-05,\"Rent\nMarch\",-800\n2024-03-06,Bread,-2\n",
       {"2024-03-05 Checking · day | Paid 800.00: Rent March | +0200 | 22:00Z",
        "2024-03-06 Checking · day | Paid 2.00: Bread | +0200 | 22:00Z"}},
      {"a quoted cell's carriage returns and line feeds become spaces",
       "Date,Description,Amount\r\n2024-03-05,\"Rent\r\nMarch\rApril\",-800\r\n",
       {"2024-03-05 Checking · day | Paid 800.00: Rent March April | +0200 | 22:00Z"}},
      {"an unclosed quote ends at its own line",
       "Date,Description,Amount\n2024-03-05,\"Rent,-800\n2024-03-06,Bread,-2\n",
       {"2024-03-06 Checking · day | Paid 2.00: Bread | +0200 | 22:00Z"}},
      // One row shows the file writes the month first, so 03/04 is 4 March, not 3 April.
      {"a US file's dates are all month first",
       "Date,Description,Amount\n03/04/2024,A,1\n03/25/2024,B,2\n",
       {"2024-03-04 Checking · day | Received 1.00: A | +0200 | 22:00Z",
        "2024-03-25 Checking · day | Received 2.00: B | +0200 | 22:00Z"}},
      {"a European file's dates are all day first",
       "Date,Description,Amount\n03/04/2024,A,1\n25/03/2024,B,2\n",
       {"2024-03-25 Checking · day | Received 2.00: B | +0200 | 22:00Z",
        "2024-04-03 Checking · day | Received 1.00: A | +0300 | 21:00Z"}},
      {"a date column named like the currency is no currency",
       "Bokföringsdag;Valutadag;Verifikationsnummer;Text;Belopp;Saldo\n"
       "2024-03-05;2024-03-04;555;ICA Maxi;-123,45;1000,00\n",
       {"2024-03-05 Checking · day | Paid 123.45: ICA Maxi | +0200 | 22:00Z"}},
      {"declined and reverted card payments moved no money",
       "Type,Product,Started Date,Completed Date,Description,Amount,Fee,Currency,State,Balance\n"
       "CARD_PAYMENT,Current,2024-03-05 10:00:00,,Cafe,-4.50,0.00,EUR,DECLINED,\n"
       "CARD_PAYMENT,Current,2024-03-05 11:00:00,,Cafe,-4.50,0.00,EUR,REVERTED,\n"
       "CARD_PAYMENT,Current,2024-03-05 12:00:00,2024-03-05 12:01:00,Cafe,-4.50,0.00,EUR,COMPLETED,95.5\n",
       {"2024-03-05 Checking | Paid 4.50 EUR: Cafe | +0200 | 10:00Z"}},
  };
  // Whole vectors are compared, so a row that is missing, extra or out of place fails its case,
  // and the remaining cases still run.
  for (const auto& c : cases) EXPECT_EQ(rows(c.csv), c.expected) << c.name;
}

TEST_F(HelsinkiTime, SkippedRowsAreCountedByReason) {
  ImportTally tally;
  // Each row but the last has one reason to be skipped: A is zero, B has no date, C has "x" for an
  // amount and D is declined. E is imported.
  auto entries = transactions_from_csv(
      "Date;Text;Amount;Status\n2024-03-05;A;0;\n;B;5;\n2024-03-05;C;x;\n2024-03-05;D;-1;declined\n"
      "\n2024-03-05;E;2;\n",
      "x", &tally);
  // The lines below read through `entries`, so the test has to stop here if there are none.
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
  // The blank line before E is not counted as a row, which is why five are read and not six.
  EXPECT_EQ(tally.summary(),
            "read 5 rows, imported 1, skipped 4 (1 declined, 1 no amount, 1 undated, 1 zero)");
}

// A later export of the same account lists a day again: the day is replaced, so a coffee bought
// twice stays two lines and a day seen twice is not doubled.
TEST_F(HelsinkiTime, ReimportReplacesTheDaysItLists) {
  tavrin::testing::BreadcrumbVault vault;
  const auto csv = vault.root() / "bank.csv";
  auto source =
      tavrin::testing::breadcrumb_source("bank", {models::breadcrumb::Transactions{csv.string(), "Main"}});
  // Each call overwrites the same file and imports it for the same account, so it stands for a
  // later export.
  auto import = [&](std::string_view text) {
    tavrin::testing::write_file(csv, std::string(text));
    auto written = import_transactions_csv(source, csv.string(), "Main", vault.registry(), vault.notes());
    EXPECT_TRUE(written) << written.error().to_string();
  };
  import("Date,Description,Amount\n2024-03-04,Rent,-800\n2024-03-05,Coffee,-3\n");
  import("Date,Description,Amount\n2024-03-05,Coffee,-3\n2024-03-05,Coffee,-3\n2024-03-06,Bread,-2\n");
  // Taken after the second import, which lists the 5th and 6th but not the 4th; the third import
  // must leave these bytes as they are.
  const std::string data = tavrin::testing::read_file(vault.data_file("bank"));
  // The same statement again changes nothing, not even the data file's time stamp.
  import("Date,Description,Amount\n2024-03-05,Coffee,-3\n2024-03-05,Coffee,-3\n2024-03-06,Bread,-2\n");
  EXPECT_EQ(tavrin::testing::read_file(vault.data_file("bank")), data);
  const auto notes = vault.day_notes("transactions/main");
  // A row without a time is written at 00:00 local time.
  const std::string coffee = "- 00:00 (+0200) Paid 3.00: Coffee\n";
  const std::string day = tavrin::testing::read_file(notes / "2024-03-05.md");
  // The two lines must directly follow the closing "---", so a third coffee left from the first
  // import would break the match.
  EXPECT_TRUE(day.ends_with("---\n\n" + coffee + coffee)) << day;
  // The second export doesn't list the 4th, so that day's rent must still be there.
  EXPECT_TRUE(tavrin::testing::read_file(notes / "2024-03-04.md").ends_with("Paid 800.00: Rent\n"));
  // One rent, two coffees and one bread; adding up the rows of the imports without replacing days
  // would give more.
  EXPECT_EQ(vault.stored("bank").size(), 4u);
}

TEST_F(HelsinkiTime, HeaderWithinFifteenLines) {
  std::string late;
  for (int i = 0; i < 15; ++i) late += "preamble\n";
  auto missing = transactions_from_csv(late + "Date,Amount\n2024-03-05,1\n", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "No header row with a date and an amount: is this a bank's CSV export?");
  late.erase(0, 9);
  EXPECT_EQ(transactions_from_csv(late + "Date,Amount\n2024-03-05,1\n", "x")->size(), 1u);
  // A date column alone makes no header: this file has no amount column.
  EXPECT_FALSE(transactions_from_csv("Date,Description\n2024-03-05,x\n", "x"));
}

// Every minute of the days a clock changes, in zones whose changes fall on the hour, on the half
// hour and by half an hour, gets the instant and offset its own wall time resolves to.
TEST(BankCsvZonesTest, EveryMinuteOfChangeDays) {
  // Each zone has one day when clocks go forward and one when they go back. Lord Howe moves by 30
  // minutes, so code that assumes a shift of a full hour fails there.
  const std::pair<const char*, std::vector<timefmt::Date>> zones[] = {
      {"Europe/Helsinki", {{2024, 3, 31}, {2024, 10, 27}}},
      {"America/St_Johns", {{2024, 3, 10}, {2024, 11, 3}}},
      {"Australia/Lord_Howe", {{2024, 4, 7}, {2024, 10, 6}}},
  };
  for (const auto& [name, days] : zones) {
    // Set inside the loop body, so that each zone is in force while its own file is read.
    tavrin::testing::ScopedEnv tz("TZ", name);
    const auto zone = timefmt::TimeZone::named(name);
    ASSERT_TRUE(zone) << name;
    std::string csv = "Date,Time,Description,Amount\n";
    // Holds the expected instant of each row, indexed by the row's place in the file.
    std::vector<LocalInstant> expected;
    for (const auto& day : days)
      for (int minute = 0; minute < 24 * 60; ++minute) {
        // The description is the row's own number, the size of `expected` before the push below.
        // Adding to `expected` first would shift each number by one.
        csv += fmt::format("{:04}-{:02}-{:02},{:02}:{:02},{},1\n", day.year, day.month, day.day, minute / 60,
                           minute % 60, expected.size());
        // Resolves this one minute by itself, which gives the value that reading the whole file is
        // compared with.
        expected.push_back(local_wall_instant(*zone, {day, minute / 60, minute % 60, 0, 0}));
      }
    auto entries = transactions_from_csv(csv, "x");
    ASSERT_TRUE(entries) << entries.error().to_string();
    // Two days of 1440 minutes make 2880 rows. The sizes must agree before rows are looked up.
    ASSERT_EQ(entries->size(), expected.size()) << name;
    for (const auto& e : *entries) {
      // Entries come in order of instant, which differs from file order around a clock change, so
      // the row is found by its number: "Received 1.00: 17" gives 17.
      const auto row = std::stoul(e.text.substr(e.text.find(": ") + 2));
      EXPECT_EQ(e.ts, expected[row].ts) << name << " row " << row;
      EXPECT_EQ(e.tz, utc_offset_text(expected[row].offset_seconds)) << name << " row " << row;
    }
  }
}

TEST(BankCsvCellsTest, AmountsTimesCellsAndColumns) {
  const std::pair<std::string_view, std::optional<double>> amounts[] = {
      {"1 234,56", 1234.56}, {"1.234,56 kr", 1234.56}, {"1,234.56", 1234.56}, {"1,234", 1234.0},
      {"(12.50)", -12.5},    {"12.50-", -12.5},        {"\u22127", -7.0},     {"1\u00a0000'5", 10005.0},
      {"-(3)", -3.0},        {"", std::nullopt},       {"abc", std::nullopt}, {"1-2", std::nullopt},
      {"+5", 5.0},
  };
  // Exact comparison works for these doubles, because the parser and the compiler both round the
  // same decimal to the nearest value.
  for (auto [text, value] : amounts) EXPECT_EQ(parse_amount(text), value) << text;
  // "9:5" fails for its one-digit minute and "1430" for want of a separator; "24:00" and "23:60"
  // are each one past the highest hour and minute.
  const std::pair<std::string_view, std::optional<std::pair<int, int>>> times[] = {
      {"14:30", std::pair{14, 30}}, {"14.30", std::pair{14, 30}}, {"14:30:00", std::pair{14, 30}},
      {" 9:05Z", std::pair{9, 5}},  {"9:5", std::nullopt},        {"1430", std::nullopt},
      {"24:00", std::nullopt},      {"23:60", std::nullopt},
  };
  for (auto [text, value] : times) EXPECT_EQ(parse_time_of_day(text), value) << text;
  // Covers blanks around a cell, a delimiter inside quotes, a doubled quote and the empty cell
  // after a trailing delimiter.
  EXPECT_EQ(split_csv_line(R"( a ,"b, c","d ""e""",)", ','),
            (std::vector<std::string>{"a", "b, c", "d \"e\"", ""}));
  // The importer's views give the same cells, also with a buffer left from a longer line.
  std::string scratch = "left over from an earlier line";
  // Old content in both buffers shows that a call clears them before it adds its own cells.
  std::vector<std::string_view> views = {"stale"};
  // The lines include an empty one, a lone delimiter, quotes opening mid-cell, an unclosed quote,
  // white space beyond ASCII at cell ends, and a byte that is not valid UTF-8.
  for (std::string_view line :
       {R"( a ,"b, c","d ""e""",)", "", ",", "\"\"", "x\"y\"z, w", "\"open, to the end",
        "\u00a0a\u3000, \"\u2003b\" ", "\t\"q\"\"\" ,\"\",r\"s\"\"", "k\xffl, m"}) {
    split_csv_cells(line, ',', scratch, views);
    // The views are copied and compared before the next call reuses `scratch`; split_csv_line
    // serves as the reference, so a change to the rules of one splitter must be made in both.
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), split_csv_line(line, ',')) << line;
  }
  EXPECT_EQ(collapse_white_space("  a \t b\u2003\u2003c  "), "a b c");
  // The blank already at the end of `joined` stays and the leading one of the new text is dropped,
  // so a single blank remains between them.
  std::string joined = "x ";
  append_collapsed_white_space(joined, " y  z ");
  EXPECT_EQ(joined, "x y z");
  // Two semicolons beat one comma and one tab; the next line has one semicolon and one tab, and
  // the tie goes to the tab.
  EXPECT_EQ(csv_delimiter("a;b,c;d\te"), ';');
  EXPECT_EQ(csv_delimiter("a;b\tc"), '\t');
  EXPECT_EQ(csv_delimiter("abc"), ',');
  const std::vector<std::string> header = {"booking date", "amount (eur)", "date", "summa"};
  const std::string_view dates[] = {"date", "booking date"};
  const std::string_view amounts_names[] = {"amount", "summa"};
  // "date" is the first name and equals column 2, so it wins although "booking date" stands
  // further left.
  EXPECT_EQ(find_header_column(header, dates), 2u);
  // "amount" is only part of column 1, while "summa" equals column 3, and equality is tried for
  // both names first.
  EXPECT_EQ(find_header_column(header, amounts_names), 3u);
  const std::string_view partial[] = {"amount"};
  EXPECT_EQ(find_header_column(header, partial), 1u);
  const std::string_view none[] = {"currency"};
  EXPECT_EQ(find_header_column(header, none), std::nullopt);
}

TEST_F(HelsinkiTime, ImportWritesUnderTheAccountSlug) {
  tavrin::testing::BreadcrumbVault vault;
  const auto csv = vault.root() / "bank.csv";
  tavrin::testing::write_file(csv, "Date,Description,Amount\n2024-03-05,Coffee,-4.50\n");
  auto source =
      tavrin::testing::breadcrumb_source("bank", {models::breadcrumb::Transactions{csv.string(), ""}});
  // The account name becomes the last part of the note key: trimmed, in lower case and with a
  // hyphen for the blank. A name of blanks alone falls back to "account".
  for (const auto& [account, key] : {std::pair{" Checking Account ", "transactions/checking-account"},
                                     std::pair{"  ", "transactions/account"}}) {
    auto written = import_transactions_csv(source, csv.string(), account, vault.registry(), vault.notes());
    ASSERT_TRUE(written) << written.error().to_string();
    EXPECT_EQ(*written, 1u);
    EXPECT_TRUE(std::filesystem::exists(vault.day_notes(key) / "2024-03-05.md")) << key;
  }
  tavrin::testing::write_file(csv, "Date,Description,Amount\n2024-03-05,Nothing,0\n");
  // The earlier imports wrote the data file, so its folder is removed first; the check below then
  // shows that an import without entries writes none.
  std::filesystem::remove_all(vault.data_file("bank").parent_path());
  EXPECT_EQ(import_transactions_csv(source, csv.string(), "x", vault.registry(), vault.notes()), 0u);
  EXPECT_FALSE(std::filesystem::exists(vault.data_file("bank")));
  // A file that doesn't exist is an error, unlike a file with nothing to import, which gives 0.
  // The message carries the system's own text, and 2 is ENOENT on POSIX systems.
  auto missing = import_transactions_csv(source, (vault.root() / "gone.csv").string(), "x", vault.registry(),
                                         vault.notes());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Could not read " + (vault.root() / "gone.csv").string() +
                                             ": No such file or directory (os error 2)");
}

}  // namespace bank_csv_test
}  // namespace tavrin::services::importers
