#include "decisions/money_round/amount_words.h"

#include <gtest/gtest.h>

#include "decisions/money_round/money_text.h"

namespace tavrin::decisions {
namespace {

// A cheque's words and figures for amounts of currencies with two, none and three minor digits,
// the count of a currency without minor units deciding its name's number.
TEST(AmountWords, AmountsAreSpeltOutAsACheque) {
  const struct {
    BillAmount amount;
    const char* currency;
    const char* language;
    AmountInWords words;
    const char* figures;
  } cases[] = {
      {{120455, 2}, "EUR", "en", {"one thousand two hundred four", "55", "100", "euros"}, "1,204.55"},
      {{980000, 2}, "EUR", "en", {"nine thousand eight hundred", "00", "100", "euros"}, "9,800.00"},
      {{5, 2}, "GBP", "en", {"zero", "05", "100", "British pounds"}, "0.05"},
      {{1, 0}, "JPY", "en", {"one", "", "", "Japanese yen"}, "1"},
      {{1204550, 3},
       "KWD",
       "en",
       {"one thousand two hundred four", "550", "1000", "Kuwaiti dinars"},
       "1,204.550"},
      {{120455, 2},
       "EUR",
       "de",
       {"ein\u00adtausend\u00adzwei\u00adhundert\u00advier", "55", "100", "Euro"},
       "1.204,55"},
      // A language ICU does not know reads in English; a code it does not know stays a code.
      {{120455, 2}, "XCG", "zz", {"one thousand two hundred four", "55", "100", "XCG"}, "1,204.55"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(amount_in_words(c.amount, c.currency, c.language), c.words) << c.currency << " " << c.language;
    EXPECT_EQ(format_units_grouped(static_cast<std::uint64_t>(c.amount.minor_units), c.amount.minor_digits,
                                   c.language),
              c.figures)
        << c.currency;
  }
}

}  // namespace
}  // namespace tavrin::decisions
