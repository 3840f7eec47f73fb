/*
 * Pins down the readers of a bill's amount, currency, IBAN and payee with tables of texts they
 * take and texts they refuse. A refused row states the whole clause expected, because callers such
 * as stamped_value_problem put that clause straight after the quoted value in a message a person
 * reads. Rewording a clause in the readers therefore means changing it here too. The tests share
 * no state and may run in any order; only the undated currency checks lean on the clock.
 */
#include "decisions/money_round/bill_values.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// currency_minor_digits answers for today, so the undated checks on ended and new codes need a
// clock at 2026-01-01 or later: a day earlier BGN still has 2 digits, as the dated rows below
// show.
TEST(BillValues, CurrenciesInUseWithTheirMinorDigits) {
  EXPECT_EQ(currency_minor_digits("EUR"), 2);
  EXPECT_EQ(currency_minor_digits("GBP"), 2);
  EXPECT_EQ(currency_minor_digits("JPY"), 0);
  EXPECT_EQ(currency_minor_digits("ISK"), 0);
  EXPECT_EQ(currency_minor_digits("KWD"), 3);
  EXPECT_EQ(currency_minor_digits("XOF"), 0);
  // Codes ICU still lists as common that no country pays in any more: the kuna (the euro since
  // 2023) and the bolívar fuerte (the soberano since 2018).
  for (const char* none : {"eur", "EURO", "", "XAU", "XTS", "XXX", "DEM", "ABC", "E U", "HRK", "VEF"})
    EXPECT_EQ(currency_minor_digits(none), std::nullopt) << none;
  // By ISO 4217's amendments, whatever ICU the build has: the lev ended with the euro, the
  // Antillean guilder became the Caribbean one, the convertible peso ended, the Zimbabwe Gold
  // began.
  for (const char* ended : {"BGN", "ANG", "CUC"})
    EXPECT_EQ(currency_minor_digits(ended), std::nullopt) << ended;
  for (const char* made : {"XCG", "ZWG"}) EXPECT_EQ(currency_minor_digits(made), 2) << made;
  // BGN and XCG are read on both sides of their change, which pins the boundary day itself: BGN is
  // gone on 2026-01-01, not the day after, and XCG already counts on 2025-03-31. Fixed days keep
  // these rows independent of the clock.
  const struct {
    const char* code;
    const char* day;
    std::optional<int> digits;
  } dated[] = {
      {"BGN", "2025-12-31", 2}, {"BGN", "2026-01-01", std::nullopt}, {"XCG", "2025-03-30", std::nullopt},
      {"XCG", "2025-03-31", 2}, {"ZWG", "2024-04-07", std::nullopt}, {"CUC", "2020-12-31", 2},
  };
  for (const auto& c : dated) EXPECT_EQ(currency_minor_digits_on(c.code, c.day), c.digits) << c.code << c.day;
}

TEST(BillValues, TheCurrencyComesFromTheAmountOrTheBill) {
  EXPECT_EQ(bill_currency("295.00 EUR", std::nullopt), "EUR");
  EXPECT_EQ(bill_currency("295.00", "GBP"), "GBP");
  // Blanks around the `currency` value are dropped before it is compared with the code in the
  // amount, so the same code padded is no conflict.
  EXPECT_EQ(bill_currency("295.00 GBP", " GBP "), "GBP");
  EXPECT_EQ(bill_currency("295.00 SEK", "EUR").error(), "names SEK while the bill's `currency` says EUR");
  EXPECT_EQ(bill_currency("295.00", std::nullopt).error(),
            "names no currency: no code closes it and the bill has no `currency`");
  // A `currency` of blanks alone counts as none, and gives the same clause as a missing one.
  EXPECT_EQ(bill_currency("295.00", "  ").error(),
            "names no currency: no code closes it and the bill has no `currency`");
  // Three closing capitals are taken as a code even when no currency has it, so the refusal names
  // ABC instead of saying that no currency was given.
  EXPECT_EQ(bill_currency("295.00 ABC", std::nullopt).error(), "is in ABC, which is not a currency in use");
  EXPECT_EQ(bill_currency("295.00", "euro").error(), "is in euro, which is not a currency in use");
}

// An amount is payable only as the one number every reader takes it for.
TEST(BillValues, AnAmountIsPayableOnlyWhenItReadsOneWay) {
  // How a mark reads depends on the rest of the text. In "1,250.125" both marks occur, so the
  // comma groups and the dot is decimal: 1250 and 125 thousandths make 1250125 for KWD. In
  // "1.000.000" the dot occurs twice, so it can only group. A short fraction is filled up: "295,5"
  // gives 29550. "9999999999999.99" has 13 + 2 = 15 digits, the most allowed.
  const struct {
    const char* amount;
    const char* currency;
    std::int64_t minor;
  } payable[] = {
      {"295.00 EUR", "EUR", 29500},    {"295 EUR", "EUR", 29500},
      {"295,5", "EUR", 29550},         {"0.01", "EUR", 1},
      {"1 250.00 SEK", "SEK", 125000}, {"1,250.00", "USD", 125000},
      {"1.250,00", "EUR", 125000},     {"1 000 000", "EUR", 100000000},
      {"1.000.000", "EUR", 100000000}, {"1500 JPY", "JPY", 1500},
      {"1,250.125", "KWD", 1250125},   {"9999999999999.99", "EUR", 999999999999999},
  };
  // ASSERT_TRUE stops the test at a refused row, because the line after it dereferences the
  // result, which needs a value to be there.
  for (const auto& c : payable) {
    const auto read = payable_amount(c.amount, c.currency);
    ASSERT_TRUE(read) << c.amount << ": " << read.error();
    EXPECT_EQ(read->minor_units, c.minor) << c.amount;
  }
  // The digit limit refuses before the integer type would: 92233720368547758.07 in cents is
  // 9223372036854775807, the largest int64_t, yet it has 19 digits. "295.001" could be a group of
  // thousands and is called ambiguous, while the four digits of "295.0001" cannot be one and are
  // counted against EUR's 2. In the last row the currency passed in decides, although the text
  // closes with EUR.
  const struct {
    const char* amount;
    const char* currency;
    const char* why;
  } refused[] = {
      {"-10.00 EUR", "EUR", "carries a sign, and a bill is paid with a positive amount written without one"},
      {"+295.00", "EUR", "carries a sign, and a bill is paid with a positive amount written without one"},
      {"0.00 EUR", "EUR", "is not above zero"},
      {"0", "EUR", "is not above zero"},
      {"0295.00", "EUR", "begins with a 0, which some readers drop and others read as another number"},
      {"295.001 EUR", "EUR",
       "reads two ways: the three digits after its \".\" are a fraction to some readers and a group of "
       "thousands to others"},
      {"1,000", "USD",
       "reads two ways: the three digits after its \",\" are a fraction to some readers and a group of "
       "thousands to others"},
      {"295.5 JPY", "JPY", "has 1 digit after its decimal mark, and JPY has none"},
      {"295.0001", "EUR", "has 4 digits after its decimal mark, and EUR has 2"},
      {"92233720368547758.07 EUR", "EUR",
       "has more digits than every reader reads exactly (at most 15 in all)"},
      {"10000000000000.00", "EUR", "has more digits than every reader reads exactly (at most 15 in all)"},
      {".50", "EUR", "has no digit before its decimal mark"},
      {"€295.00", "EUR", "does not read as an amount"},
      {"295.00 €", "EUR", "does not read as an amount"},
      {"twelve", "EUR", "does not read as an amount"},
      {"", "EUR", "does not read as an amount"},
      {"1.000.00", "EUR", "does not read as an amount"},
      {"12 34", "EUR", "does not read as an amount"},
      {"1  250", "EUR", "does not read as an amount"},
      {"1,250 000.00", "EUR", "does not read as an amount"},
      {"2 95.00", "EUR", "does not read as an amount"},
      {"295.", "EUR", "does not read as an amount"},
      {"295.00 EUR", "ABC", "is in ABC, which is not a currency in use"},
  };
  for (const auto& c : refused) {
    const auto read = payable_amount(c.amount, c.currency);
    ASSERT_FALSE(read) << c.amount;
    EXPECT_EQ(read.error(), c.why) << c.amount;
  }
}

TEST(BillValues, AnIbanIsPayableOnlyInItsCountrysShapeWithItsCheckDigits) {
  for (const char* iban :
       {"FI21 1234 5600 0007 85", "FI2112345600000785", "DE89 3704 0044 0532 0130 00",
        "GB82 WEST 1234 5698 7654 32", "NO93 8601 1117 947", "FR14 2004 1010 0505 0001 3M02 606",
        "MC58 1122 2000 0101 2345 6789 030", "BE68 5390 0754 7034", "ES91 2100 0418 4502 0005 1332",
        "IT60 X054 2811 1010 0000 0123 456", "SM86 U032 2509 8000 0000 0270 100",
        "PT50 0002 0123 1234 5678 9015 4"})
    EXPECT_EQ(iban_problem(iban), std::nullopt) << iban;
  // Each holds the IBAN's check and fails its country's own: a letter O for a 0 in a French
  // account (letters are allowed there), a digit off in the others.
  for (const char* iban :
       {"FR76 2004 1010 0505 0O01 3M02 606", "MC31 1122 2000 0101 2345 6789 031", "BE41 5390 0754 7035",
        "ES29 2100 0418 4602 0005 1332", "IT64 Y054 2811 1010 0000 0123 456",
        "SM90 V032 2509 8000 0000 0270 100", "PT23 0002 0123 1234 5678 9015 5", "NO66 8601 1117 948",
        "FI91 1234 5600 0007 86"}) {
    const std::string country(iban, 2);
    // This clause differs from the ISO 13616 one below, so a match shows that the country's own
    // rule refused the number. FI91 with the account ending in 86 leaves remainder 1 by 97 just as
    // FI21 with 85 does, and only the Finnish check tells them apart.
    EXPECT_EQ(iban_problem(iban), "fails the check digits " + country +
                                      " gives its accounts, so one of its characters is not the account's")
        << iban;
  }
  const std::string shape =
      "is not written as an IBAN: the country's two capital letters, two check digits, then capitals and "
      "digits, 15 to 34 in all, in groups of single spaces";
  const std::string check =
      "fails its check digits (ISO 13616), so one of its characters is not the account's";
  // The rows also fix which refusal wins. FI21 and FI04 carry the same account with letters O;
  // only FI04 passes the check by 97, yet both are told of character 11, so character places come
  // before check digits. Positions leave spaces out. A total outside 15 to 34 gets the general
  // clause, while 17 characters are within it and get the country's own length.
  const struct {
    const char* iban;
    std::string why;
  } refused[] = {
      {"FI21 1234 5600 0007 86", check},
      {"FI12 1234 5600 0007 85", check},
      // Letters in digit places, a length the country's IBANs do not have and an unknown
      // country, each with check digits that hold.
      {"FI21 1234 56OO OOO7 85", "has O as its character 11, where an IBAN of FI has a digit"},
      {"FI04 1234 56OO OOO7 85", "has O as its character 11, where an IBAN of FI has a digit"},
      {"DE89 3704 0044 0532 0130 0O", "has O as its character 22, where an IBAN of DE has a digit"},
      {"GB93 WES1 1234 5698 7654 32", "has 1 as its character 8, where an IBAN of GB has a letter"},
      {"FI21 1234 5600 0007 8", "has 17 characters, and an IBAN of FI has 18"},
      {"QQ92 1234 5600 0007 85", "begins with QQ, which is no country that gives IBANs (ISO 13616)"},
      {"fi21 1234 5600 0007 85",
       "has small letters, which a person misreads (l and 1, o and 0); an IBAN is "
       "written in capitals"},
      {"FI21  1234 5600 0007 85", shape},
      {" FI21 1234 5600 0007 85", shape},
      {"FI21.1234 5600 0007 85", shape},
      {"1234 5600 0007 85", shape},
      {"FI21 1234", shape},
      {"FI21 1234 5600 0007 8512 3456 7890 1234 5678", shape},
      {"", shape},
  };
  for (const auto& c : refused) EXPECT_EQ(iban_problem(c.iban), c.why) << c.iban;
  EXPECT_EQ(iban_grouped("FI2112345600000785"), "FI21 1234 5600 0007 85");
  // Existing spaces are dropped before grouping, so uneven groups come out even; 18 characters
  // leave a last group of two.
  EXPECT_EQ(iban_grouped("FI21 12345600 0007 85"), "FI21 1234 5600 0007 85");
  EXPECT_EQ(iban_grouped("FI21-1234"), "FI21-1234");
}

// An account number by its shape, whatever its check digits; a creditor reference is none.
TEST(BillValues, TextsWrittenAsAnIban) {
  for (const char* text : {"FI2112345600000785", "FI22 1234 5600 0007 85", "DE00"})
    EXPECT_TRUE(looks_like_iban(text)) << text;
  // RF opens a creditor reference and is no country, QQ is not in the registry, a space parts the
  // letters from the digits in "FI 21 1234", and "FI2" has one digit where two are needed.
  for (const char* text : {"RF18539007547034", "QQ92 1234", "fi21 1234", "FI 21 1234", "FI2", "12345"})
    EXPECT_FALSE(looks_like_iban(text)) << text;
  // The cast prints a failing character as its number, since a C++20 stream has no output operator
  // for char32_t.
  for (char32_t c : {U'l', U'I', U'O', U'o', U'\u01B7', U'\u01BC'})
    EXPECT_TRUE(reads_as_digit(c)) << static_cast<std::uint32_t>(c);
  // The digit 1 itself is refused, because the question is about letters that pass for digits.
  for (char32_t c : {U'F', U'E', U'R', U'a', U'\u00e9', U'1', U'-'})
    EXPECT_FALSE(reads_as_digit(c)) << static_cast<std::uint32_t>(c);
}

TEST(BillValues, APayeeThatMixesScriptsOrPassesForLatinIsMarked) {
  // stamped_value_problem refuses a payee when this list is not empty, so a false mark here would
  // block an honest bill. Latin beside Han passes, and so does a wholly Cyrillic name with letters
  // such as "д" that do not read as Latin.
  for (const char* name : {"Helsingin Vesi", "Sähkö Oy", "Водоканал", "東京電力", "Tokyo 東京 Ltd",
                           "Ελληνικά", "Müller & Søn GmbH", ""})
    EXPECT_TRUE(lookalike_characters(name).empty()) << name;
  // A Cyrillic "е" among Latin letters, a Greek omicron in a Latin word.
  EXPECT_EQ(lookalike_characters("H\u0435lsingin Vesi"), std::vector<char32_t>{0x0435});
  EXPECT_EQ(lookalike_characters("Helsingin V\u03BFesi Oy"), std::vector<char32_t>{0x03BF});
  // Cyrillic throughout that reads as Latin.
  EXPECT_EQ(lookalike_characters("\u0410\u0412\u0421"), (std::vector<char32_t>{0x0410, 0x0412, 0x0421}));
  // The same table folds them back, each to the Latin letter of its own case.
  EXPECT_EQ(lookalikes_folded("\u0415UR 10, F\u0399, \u0395\u03a5R, \u0441\u0430t, \u041e"),
            "EUR 10, FI, EYR, cat, \u041e");
  // Words without a Latin letter or a digit stay untouched, as the lone U+041E above does, so a
  // real Cyrillic name is not half turned into Latin.
  EXPECT_EQ(lookalikes_folded("Водоканал 東京 Sähkö"), "Водоканал 東京 Sähkö");
}

}  // namespace
}  // namespace tavrin::decisions
