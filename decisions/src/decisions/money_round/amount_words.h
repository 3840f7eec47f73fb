// A bill's amount spelt out, as a cheque writes it, for the app's confirmation sheet: a person
// who reads "one thousand two hundred four" beside "1,204.55" has read the figures twice. Pure;
// ICU's spell-out rules and currency names.
#pragma once

#include <string>
#include <string_view>

#include "decisions/money_round/bill_values.h"

namespace tavrin::decisions {

struct AmountInWords {
  std::string whole;     // the whole units in words: "one thousand two hundred four"
  std::string minor;     // the minor units in figures, every digit: "55"; "" for a currency without
  std::string per;       // the minor units in one whole: "100"; "" for a currency without
  std::string currency;  // the currency's name as the count asks: "euros", "euro", "yen"
  friend bool operator==(const AmountInWords&, const AmountInWords&) = default;
};

// `amount` in `currency` (its ISO code) in the words of `language` (a two-letter code; English
// where ICU has no spell-out for it). The currency's name is the code itself where ICU has none.
AmountInWords amount_in_words(const BillAmount& amount, std::string_view currency, std::string_view language);

}  // namespace tavrin::decisions
