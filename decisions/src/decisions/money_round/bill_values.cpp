#include "decisions/money_round/bill_values.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include "decisions/money_round/bills.h"
#include "text/trim.h"

namespace tavrin::decisions {

namespace {

bool capital(char c) {
  return c >= 'A' && c <= 'Z';
}
bool small(char c) {
  return c >= 'a' && c <= 'z';
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}

// ISO 4217's currencies that some country pays in, with their minor digits, and the day an
// amendment of the list made one (`from`) or ended one (`until`, the first day it is no longer
// paid in), "" when it says none. The app's own list rather than the build's ICU data, whose
// age a build does not choose: a code ended since (BGN, ANG) would still get the OK and one
// made since (XCG, ZWG) none. No metal, fund, unit of account or test code.
struct CurrencyInUse {
  std::string_view code;
  int minor;
  std::string_view from = "";
  std::string_view until = "";
};
constexpr CurrencyInUse kCurrenciesInUse[] = {
    {"AED", 2},
    {"AFN", 2},
    {"ALL", 2},
    {"AMD", 2},
    {"ANG", 2, "", "2025-07-01"},
    {"AOA", 2},
    {"ARS", 2},
    {"AUD", 2},
    {"AWG", 2},
    {"AZN", 2},
    {"BAM", 2},
    {"BBD", 2},
    {"BDT", 2},
    {"BGN", 2, "", "2026-01-01"},
    {"BHD", 3},
    {"BIF", 0},
    {"BMD", 2},
    {"BND", 2},
    {"BOB", 2},
    {"BRL", 2},
    {"BSD", 2},
    {"BTN", 2},
    {"BWP", 2},
    {"BYN", 2, "2016-07-01"},
    {"BZD", 2},
    {"CAD", 2},
    {"CDF", 2},
    {"CHF", 2},
    {"CLP", 0},
    {"CNY", 2},
    {"COP", 2},
    {"CRC", 2},
    {"CUC", 2, "", "2021-01-01"},
    {"CUP", 2},
    {"CVE", 2},
    {"CZK", 2},
    {"DJF", 0},
    {"DKK", 2},
    {"DOP", 2},
    {"DZD", 2},
    {"EGP", 2},
    {"ERN", 2},
    {"ETB", 2},
    {"EUR", 2},
    {"FJD", 2},
    {"FKP", 2},
    {"GBP", 2},
    {"GEL", 2},
    {"GHS", 2},
    {"GIP", 2},
    {"GMD", 2},
    {"GNF", 0},
    {"GTQ", 2},
    {"GYD", 2},
    {"HKD", 2},
    {"HNL", 2},
    {"HRK", 2, "", "2023-01-01"},
    {"HTG", 2},
    {"HUF", 2},
    {"IDR", 2},
    {"ILS", 2},
    {"INR", 2},
    {"IQD", 3},
    {"IRR", 2},
    {"ISK", 0},
    {"JMD", 2},
    {"JOD", 3},
    {"JPY", 0},
    {"KES", 2},
    {"KGS", 2},
    {"KHR", 2},
    {"KMF", 0},
    {"KPW", 2},
    {"KRW", 0},
    {"KWD", 3},
    {"KYD", 2},
    {"KZT", 2},
    {"LAK", 2},
    {"LBP", 2},
    {"LKR", 2},
    {"LRD", 2},
    {"LSL", 2},
    {"LYD", 3},
    {"MAD", 2},
    {"MDL", 2},
    {"MGA", 2},
    {"MKD", 2},
    {"MMK", 2},
    {"MNT", 2},
    {"MOP", 2},
    {"MRU", 2, "2018-01-01"},
    {"MUR", 2},
    {"MVR", 2},
    {"MWK", 2},
    {"MXN", 2},
    {"MYR", 2},
    {"MZN", 2},
    {"NAD", 2},
    {"NGN", 2},
    {"NIO", 2},
    {"NOK", 2},
    {"NPR", 2},
    {"NZD", 2},
    {"OMR", 3},
    {"PAB", 2},
    {"PEN", 2},
    {"PGK", 2},
    {"PHP", 2},
    {"PKR", 2},
    {"PLN", 2},
    {"PYG", 0},
    {"QAR", 2},
    {"RON", 2},
    {"RSD", 2},
    {"RUB", 2},
    {"RWF", 0},
    {"SAR", 2},
    {"SBD", 2},
    {"SCR", 2},
    {"SDG", 2},
    {"SEK", 2},
    {"SGD", 2},
    {"SHP", 2},
    {"SLE", 2, "2022-07-01"},
    {"SLL", 2, "", "2024-01-01"},
    {"SOS", 2},
    {"SRD", 2},
    {"SSP", 2},
    {"STN", 2, "2018-01-01"},
    {"SVC", 2},
    {"SYP", 2},
    {"SZL", 2},
    {"THB", 2},
    {"TJS", 2},
    {"TMT", 2},
    {"TND", 3},
    {"TOP", 2},
    {"TRY", 2},
    {"TTD", 2},
    {"TWD", 2},
    {"TZS", 2},
    {"UAH", 2},
    {"UGX", 0},
    {"USD", 2},
    {"UYU", 2},
    {"UZS", 2},
    {"VED", 2, "2021-10-01"},
    {"VEF", 2, "", "2018-08-20"},
    {"VES", 2, "2018-08-20"},
    {"VND", 0},
    {"VUV", 0},
    {"WST", 2},
    {"XAF", 0},
    {"XCD", 2},
    {"XCG", 2, "2025-03-31"},
    {"XOF", 0},
    {"XPF", 0},
    {"YER", 2},
    {"ZAR", 2},
    {"ZMW", 2, "2013-01-01"},
    {"ZWG", 2, "2024-04-08"},
    {"ZWL", 2, "", "2024-09-01"},
};

// Today in the calendar of the list's dates, "YYYY-MM-DD", in UTC.
std::string today_utc() {
  const std::chrono::year_month_day day{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return out;
}

}  // namespace

std::optional<int> currency_minor_digits(std::string_view code) {
  return currency_minor_digits_on(code, today_utc());
}

std::optional<int> currency_minor_digits_on(std::string_view code, std::string_view day) {
  for (const CurrencyInUse& entry : kCurrenciesInUse)
    if (entry.code == code) {
      if ((!entry.from.empty() && day < entry.from) || (!entry.until.empty() && day >= entry.until))
        return std::nullopt;
      return entry.minor;
    }
  return std::nullopt;
}

std::expected<std::string, std::string> bill_currency(std::string_view amount,
                                                      std::optional<std::string_view> currency) {
  const auto closing = split_amount_currency(amount).second;
  std::optional<std::string> written;
  if (currency && !text::trim(*currency).empty()) written = std::string(text::trim(*currency));
  if (closing && written && *closing != *written)
    return std::unexpected("names " + *closing + " while the bill's `currency` says " + *written);
  const std::optional<std::string> code = closing ? closing : written;
  if (!code)
    return std::unexpected(
        std::string("names no currency: no code closes it and the bill has no `currency`"));
  if (!currency_minor_digits(*code))
    return std::unexpected("is in " + *code + ", which is not a currency in use");
  return *code;
}

std::expected<BillAmount, std::string> payable_amount(std::string_view amount, std::string_view currency) {
  using Fail = std::unexpected<std::string>;
  const auto minor = currency_minor_digits(currency);
  if (!minor) return Fail("is in " + std::string(currency) + ", which is not a currency in use");
  const std::string number = split_amount_currency(amount).first;
  const std::string_view n = number;
  const Fail unreadable("does not read as an amount");
  if (n.empty()) return unreadable;
  if (n.front() == '+' || n.front() == '-')
    return Fail("carries a sign, and a bill is paid with a positive amount written without one");
  if (!std::ranges::all_of(n, [](char c) { return digit(c) || c == ' ' || c == ',' || c == '.'; }))
    return unreadable;
  if (n.front() == ',' || n.front() == '.') return Fail("has no digit before its decimal mark");
  if (!digit(n.back())) return unreadable;

  // The decimal mark: the last "," or ".", unless three digits follow it and nothing tells
  // which it is, or the same mark stands before it too (then every mark groups).
  std::string_view whole = n;
  std::string_view fraction;
  char decimal = 0;
  if (const auto last = n.find_last_of(",."); last != std::string_view::npos) {
    const std::string_view after = n.substr(last + 1);
    const std::string_view before = n.substr(0, last);
    const char mark = n[last];
    const char other = mark == '.' ? ',' : '.';
    if (!std::ranges::all_of(after, digit)) return unreadable;
    const bool grouped_before = before.find(mark) != std::string_view::npos;
    const bool other_before = before.find(other) != std::string_view::npos;
    // Three digits after a lone mark: the currency's minor digits tell which it is, where they
    // leave one reading (the fils of "12.345 KWD", the thousand yen of "1.000 JPY").
    const bool lone_three = after.size() == 3 && !other_before && !grouped_before;
    if (lone_three && *minor != 3 && *minor != 0)
      return Fail("reads two ways: the three digits after its \"" + std::string(1, mark) +
                  "\" are a fraction to some readers and a group of thousands to others");
    if ((!grouped_before || other_before) && !(lone_three && *minor == 0)) {
      decimal = mark;
      whole = before;
      fraction = after;
    }
  }

  // The whole part: one group, or groups of three after the first, all split by one kind of mark
  // that is not the decimal one.
  std::string whole_digits;
  char group_mark = 0;
  std::size_t group = 0;
  bool first_group = true;
  for (std::size_t i = 0; i <= whole.size(); ++i) {
    if (i < whole.size() && digit(whole[i])) {
      whole_digits += whole[i];
      ++group;
      continue;
    }
    const char mark = i < whole.size() ? whole[i] : 0;
    if (mark != 0) {
      if (mark == decimal || (group_mark != 0 && mark != group_mark)) return unreadable;
      group_mark = mark;
    }
    const bool sized = first_group ? group >= 1 && (group_mark == 0 || group <= 3) : group == 3;
    if (!sized) return unreadable;
    first_group = false;
    group = 0;
  }
  if (whole_digits.size() > 1 && whole_digits.front() == '0')
    return Fail("begins with a 0, which some readers drop and others read as another number");
  if (fraction.size() > static_cast<std::size_t>(*minor))
    return Fail("has " + std::to_string(fraction.size()) + (fraction.size() == 1 ? " digit" : " digits") +
                " after its decimal mark, and " + std::string(currency) + " has " +
                (*minor == 0 ? std::string("none") : std::to_string(*minor)));
  const std::size_t significant = whole_digits == "0" ? 0 : whole_digits.size();
  if (significant + static_cast<std::size_t>(*minor) > static_cast<std::size_t>(kAmountSignificantDigits))
    return Fail("has more digits than every reader reads exactly (at most " +
                std::to_string(kAmountSignificantDigits) + " in all)");
  std::int64_t units = 0;
  for (char c : whole_digits) units = units * 10 + (c - '0');
  for (int i = 0; i < *minor; ++i)
    units = units * 10 +
            (static_cast<std::size_t>(i) < fraction.size() ? fraction[static_cast<std::size_t>(i)] - '0' : 0);
  if (units <= 0) return Fail("is not above zero");
  return BillAmount{units, *minor};
}

namespace {

// An account number's letters and digits, as its check reads them.
std::optional<std::string> iban_compact(std::string_view s) {
  std::string compact;
  bool after_space = true;  // no space first
  for (char c : s) {
    if (c == ' ') {
      if (after_space) return std::nullopt;
      after_space = true;
      continue;
    }
    if (!capital(c) && !small(c) && !digit(c)) return std::nullopt;
    compact += c;
    after_space = false;
  }
  if (after_space) return std::nullopt;
  return compact;
}

// ISO 13616: the first four characters moved to the end, letters as 10 to 35, the number's
// remainder by 97 is 1.
bool iban_check_digits_hold(std::string_view compact) {
  const std::string moved = std::string(compact.substr(4)) + std::string(compact.substr(0, 4));
  int remainder = 0;
  for (char c : moved) {
    const int value = digit(c) ? c - '0' : c - 'A' + 10;
    remainder = (value >= 10 ? remainder * 100 : remainder * 10) + value;
    remainder %= 97;
  }
  return remainder == 1;
}

// ISO 13616's registry: each country's IBAN length and the shape of the account part after the
// country and check digits, as runs of digits ("n"), capitals ("a") or either ("c").
struct IbanCountry {
  std::string_view country;
  int length;
  std::string_view bban;
};
constexpr IbanCountry kIbanRegistry[] = {
    {"AD", 24, "4n4n12c"},       {"AE", 23, "3n16n"},       {"AL", 28, "8n16c"},
    {"AT", 20, "5n11n"},         {"AZ", 28, "4a20c"},       {"BA", 20, "3n3n8n2n"},
    {"BE", 16, "3n7n2n"},        {"BG", 22, "4a4n2n8c"},    {"BH", 22, "4a14c"},
    {"BI", 27, "5n5n11n2n"},     {"BR", 29, "8n5n10n1a1c"}, {"BY", 28, "4c4n16c"},
    {"CH", 21, "5n12c"},         {"CR", 22, "4n14n"},       {"CY", 28, "3n5n16c"},
    {"CZ", 24, "4n6n10n"},       {"DE", 22, "8n10n"},       {"DJ", 27, "5n5n11n2n"},
    {"DK", 18, "4n9n1n"},        {"DO", 28, "4c20n"},       {"EE", 20, "2n2n11n1n"},
    {"EG", 29, "4n4n17n"},       {"ES", 24, "4n4n1n1n10n"}, {"FI", 18, "3n11n"},
    {"FK", 18, "2a12n"},         {"FO", 18, "4n9n1n"},      {"FR", 27, "5n5n11c2n"},
    {"GB", 22, "4a6n8n"},        {"GE", 22, "2a16n"},       {"GI", 23, "4a15c"},
    {"GL", 18, "4n9n1n"},        {"GR", 27, "3n4n16c"},     {"GT", 28, "4c20c"},
    {"HR", 21, "7n10n"},         {"HU", 28, "3n4n1n15n1n"}, {"IE", 22, "4a6n8n"},
    {"IL", 23, "3n3n13n"},       {"IQ", 23, "4a3n12n"},     {"IS", 26, "4n2n6n10n"},
    {"IT", 27, "1a5n5n12c"},     {"JO", 30, "4a4n18c"},     {"KW", 30, "4a22c"},
    {"KZ", 20, "3n13c"},         {"LB", 28, "4n20c"},       {"LC", 32, "4a24c"},
    {"LI", 21, "5n12c"},         {"LT", 20, "5n11n"},       {"LU", 20, "3n13c"},
    {"LV", 21, "4a13c"},         {"LY", 25, "3n3n15n"},     {"MC", 27, "5n5n11c2n"},
    {"MD", 24, "2c18c"},         {"ME", 22, "3n13n2n"},     {"MK", 19, "3n10c2n"},
    {"MN", 20, "4n12n"},         {"MR", 27, "5n5n11n2n"},   {"MT", 31, "4a5n18c"},
    {"MU", 30, "4a2n2n12n3n3a"}, {"NI", 28, "4a20n"},       {"NL", 18, "4a10n"},
    {"NO", 15, "4n6n1n"},        {"OM", 23, "3n16c"},       {"PK", 24, "4a16c"},
    {"PL", 28, "8n16n"},         {"PS", 29, "4a21c"},       {"PT", 25, "4n4n11n2n"},
    {"QA", 29, "4a21c"},         {"RO", 24, "4a16c"},       {"RS", 22, "3n13n2n"},
    {"RU", 33, "9n5n15c"},       {"SA", 24, "2n18c"},       {"SC", 31, "4a2n2n16n3a"},
    {"SD", 18, "2n12n"},         {"SE", 24, "3n16n1n"},     {"SI", 19, "5n8n2n"},
    {"SK", 24, "4n6n10n"},       {"SM", 27, "1a5n5n12c"},   {"SO", 23, "4n3n12n"},
    {"ST", 25, "4n4n11n2n"},     {"SV", 28, "4a20n"},       {"TL", 23, "3n14n2n"},
    {"TN", 24, "2n3n13n2n"},     {"TR", 26, "5n1n16c"},     {"UA", 29, "6n19c"},
    {"VA", 22, "3n15n"},         {"VG", 24, "4a16n"},       {"XK", 20, "4n10n2n"},
    {"YE", 30, "4a4n18c"},
};

const IbanCountry* iban_country(std::string_view code) {
  for (const IbanCountry& entry : kIbanRegistry)
    if (entry.country == code) return &entry;
  return nullptr;
}

// The account part's shape spelt out, one class a character: "nnnaaac…".
std::string iban_bban_classes(std::string_view runs) {
  std::string out;
  int count = 0;
  for (char c : runs) {
    if (digit(c)) {
      count = count * 10 + (c - '0');
      continue;
    }
    out.append(static_cast<std::size_t>(count), c);
    count = 0;
  }
  return out;
}

// A French account part's character as the RIB key reads it: digits as themselves, letters as
// 1 to 9 in turn (A and J 1, B, K and S 2, …).
int rib_value(char c) {
  if (digit(c)) return c - '0';
  static constexpr std::string_view kLetters = "123456789123456789234567890";
  return capital(c) ? kLetters[static_cast<std::size_t>(c - 'A')] - '0' : 0;
}

// The remainder by `m` of the decimal number `digits`, read digit by digit (any length).
int remainder_of(std::string_view digits, int m) {
  int r = 0;
  for (char c : digits) r = (r * 10 + (c - '0')) % m;
  return r;
}

// The weighted check of a Spanish bank's two control digits: 11 less the sum by 11, 10 as 1.
int spanish_control(std::string_view ten) {
  static constexpr int kWeights[10] = {1, 2, 4, 8, 5, 10, 9, 7, 3, 6};
  int sum = 0;
  for (std::size_t i = 0; i < 10; ++i) sum += (ten[i] - '0') * kWeights[i];
  const int d = 11 - sum % 11;
  return d == 11 ? 0 : d == 10 ? 1 : d;
}

// Whether the account part holds its country's own check digits, where the country defines them;
// an error in the account that the IBAN's check alone can miss (a letter O read for 0 in a
// French account, whose letters the country allows). Takes a part already of the country's shape.
bool national_check_holds(std::string_view country, std::string_view bban) {
  if (country == "FR" || country == "MC") {
    // The RIB key: bank (5), branch (5), account (11), key (2).
    std::string account;
    for (char c : bban.substr(10, 11)) account += static_cast<char>('0' + rib_value(c));
    const int bank = remainder_of(bban.substr(0, 5), 97);
    const int branch = remainder_of(bban.substr(5, 5), 97);
    const int number = remainder_of(account, 97);
    const int key = 97 - (89 * bank + 15 * branch + 3 * number) % 97;
    return key == remainder_of(bban.substr(21, 2), 100);
  }
  if (country == "BE") {
    const int r = remainder_of(bban.substr(0, 10), 97);
    return (r == 0 ? 97 : r) == remainder_of(bban.substr(10, 2), 100);
  }
  if (country == "ES") {
    // Bank and branch (after two zeros), then the account, each with its own control digit.
    const std::string first = "00" + std::string(bban.substr(0, 8));
    return spanish_control(first) == bban[8] - '0' && spanish_control(bban.substr(10, 10)) == bban[9] - '0';
  }
  if (country == "IT" || country == "SM") {
    // The CIN letter over bank, branch and account: odd places by a table, even ones by value.
    static constexpr int kOdd[26] = {1,  0,  5, 7, 9, 13, 15, 17, 19, 21, 2,  4,  18,
                                     20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
    int sum = 0;
    for (std::size_t i = 1; i < 23; ++i) {
      const char c = bban[i];
      const int value = digit(c) ? c - '0' : c - 'A';
      sum += (i - 1) % 2 == 0 ? kOdd[value] : value;
    }
    return bban[0] == static_cast<char>('A' + sum % 26);
  }
  if (country == "PT")
    return 98 - remainder_of(std::string(bban.substr(0, 19)) + "00", 97) ==
           remainder_of(bban.substr(19, 2), 100);
  if (country == "NO") {
    static constexpr int kWeights[10] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
    int sum = 0;
    for (std::size_t i = 0; i < 10; ++i) sum += (bban[i] - '0') * kWeights[i];
    const int d = 11 - sum % 11;
    return d != 10 && (d == 11 ? 0 : d) == bban[10] - '0';
  }
  if (country == "FI") {
    // The last digit by the Luhn rule over the account's fourteen digits.
    int sum = 0;
    for (std::size_t i = 0; i < 14; ++i) {
      int d = bban[13 - i] - '0';
      if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
      sum += d;
    }
    return sum % 10 == 0;
  }
  return true;
}

}  // namespace

std::optional<std::string> iban_problem(std::string_view iban) {
  const auto compact = iban_compact(iban);
  const std::string shape =
      "is not written as an IBAN: the country's two capital letters, two check digits, then capitals and "
      "digits, 15 to 34 in all, in groups of single spaces";
  if (!compact) return shape;
  if (std::ranges::any_of(*compact, small))
    return "has small letters, which a person misreads (l and 1, o and 0); an IBAN is written in capitals";
  if (compact->size() < 15 || compact->size() > 34 || !capital((*compact)[0]) || !capital((*compact)[1]) ||
      !digit((*compact)[2]) || !digit((*compact)[3]))
    return shape;
  const std::string country = compact->substr(0, 2);
  const IbanCountry* entry = iban_country(country);
  if (entry == nullptr)
    return "begins with " + country + ", which is no country that gives IBANs (ISO 13616)";
  if (compact->size() != static_cast<std::size_t>(entry->length))
    return "has " + std::to_string(compact->size()) + " characters, and an IBAN of " + country + " has " +
           std::to_string(entry->length);
  const std::string classes = iban_bban_classes(entry->bban);
  for (std::size_t i = 4; i < compact->size(); ++i) {
    const char want = i - 4 < classes.size() ? classes[i - 4] : 'c';
    const char c = (*compact)[i];
    if (want == 'n' && !digit(c))
      return "has " + std::string(1, c) + " as its character " + std::to_string(i + 1) +
             ", where an IBAN of " + country + " has a digit";
    if (want == 'a' && !capital(c))
      return "has " + std::string(1, c) + " as its character " + std::to_string(i + 1) +
             ", where an IBAN of " + country + " has a letter";
  }
  if (!iban_check_digits_hold(*compact))
    return std::string("fails its check digits (ISO 13616), so one of its characters is not the account's");
  if (!national_check_holds(country, std::string_view(*compact).substr(4)))
    return "fails the check digits " + country +
           " gives its accounts, so one of its characters is not the account's";
  return std::nullopt;
}

bool looks_like_iban(std::string_view text) {
  return text.size() >= 4 && capital(text[0]) && capital(text[1]) && digit(text[2]) && digit(text[3]) &&
         iban_country(text.substr(0, 2)) != nullptr;
}

std::string iban_grouped(std::string_view iban) {
  std::string compact;
  for (char c : iban) {
    if (c == ' ') continue;
    if (!capital(c) && !small(c) && !digit(c)) return std::string(iban);
    compact += c;
  }
  std::string out;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += compact[i];
  }
  return out;
}

namespace {

// ICU's checker, configured once; its checks are safe to run from many threads. None when
// ICU's data lacks what it needs.
const USpoofChecker* spoof_checker() {
  static const USpoofChecker* checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* made = uspoof_open(&status);
    if (U_FAILURE(status)) return static_cast<USpoofChecker*>(nullptr);
    uspoof_setChecks(made, USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS, &status);
    uspoof_setRestrictionLevel(made, USPOOF_MODERATELY_RESTRICTIVE);
    if (U_FAILURE(status)) {
      uspoof_close(made);
      return static_cast<USpoofChecker*>(nullptr);
    }
    return made;
  }();
  return checker;
}

struct Letter {
  char32_t c;
  UScriptCode script;
};

std::string skeleton_of(const USpoofChecker* checker, std::string_view piece);

// Whether the confusables table reads `c` as ASCII: its skeleton is letters or digits of ASCII
// only (Armenian "օ" as "o", Hebrew "ס" as "o", Cyrillic "е" as "e").
bool ascii_skeleton(const USpoofChecker* checker, char32_t c) {
  std::string piece;
  icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(piece);
  const std::string skeleton = skeleton_of(checker, piece);
  return !skeleton.empty() &&
         std::ranges::all_of(skeleton, [](char k) { return capital(k) || small(k) || digit(k); });
}

}  // namespace

bool phonetic_latin_letter(char32_t c) {
  return ((c >= 0x0250 && c <= 0x02AF) || (c >= 0x1D00 && c <= 0x1DBF) || (c >= 0xA720 && c <= 0xA7FF)) &&
         u_isalpha(static_cast<UChar32>(c));
}

std::vector<char32_t> lookalike_characters(std::string_view name) {
  std::vector<Letter> letters;
  std::vector<char32_t> digits;
  bool ascii = true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;
    if (c > 0x7F) ascii = false;
    if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER && c > 0x7F) digits.push_back(static_cast<char32_t>(c));
    if (!u_isalpha(c)) continue;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED)
      letters.push_back({static_cast<char32_t>(c), script});
  }
  if (ascii || name.size() > static_cast<std::size_t>(INT32_MAX / 4)) return {};

  std::vector<char32_t> out;
  const auto add = [&out](char32_t c) {
    if (std::ranges::find(out, c) == out.end()) out.push_back(c);
  };
  const USpoofChecker* checker = spoof_checker();
  UErrorCode status = U_ZERO_ERROR;
  const int32_t failed =
      checker ? uspoof_check2UTF8(checker, name.data(), length, nullptr, &status) : USPOOF_RESTRICTION_LEVEL;
  std::map<UScriptCode, std::size_t> counts;
  for (const Letter& l : letters) ++counts[l.script];
  if (U_FAILURE(status) || (failed & USPOOF_RESTRICTION_LEVEL)) {
    // The main script: the one most letters are in, Latin on a tie.
    UScriptCode main = USCRIPT_LATIN;
    std::size_t most = 0;
    for (const auto& [script, count] : counts)
      if (count > most || (count == most && script == USCRIPT_LATIN)) {
        main = script;
        most = count;
      }
    for (const Letter& l : letters)
      if (l.script != main) add(l.c);
  } else if (counts.size() == 1 && counts.begin()->first != USCRIPT_LATIN && checker) {
    // One other script throughout: a look-alike when its skeleton is Latin letters only.
    UErrorCode skeleton_status = U_ZERO_ERROR;
    const int32_t size =
        uspoof_getSkeletonUTF8(checker, 0, name.data(), length, nullptr, 0, &skeleton_status);
    std::string skeleton(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    skeleton_status = U_ZERO_ERROR;
    if (size > 0)
      uspoof_getSkeletonUTF8(checker, 0, name.data(), length, skeleton.data(), size, &skeleton_status);
    if (U_SUCCESS(skeleton_status) && !skeleton.empty() &&
        std::ranges::all_of(skeleton, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      for (const Letter& l : letters) add(l.c);
  }
  if (U_SUCCESS(status) && (failed & USPOOF_MIXED_NUMBERS))
    for (char32_t d : digits) add(d);
  // Among Latin letters, every letter the confusables table reads as one of ASCII passes for it,
  // whatever script ICU's restriction level lets mix with Latin (Armenian "օ", Hebrew "ס"); so do
  // small capitals and the other phonetic letters beside a language's own ("ᴏ").
  const bool latin = std::ranges::any_of(letters, [](const Letter& l) { return l.c < 0x80; });
  if (latin)
    for (const Letter& l : letters)
      if (l.c > 0x7F && (phonetic_latin_letter(l.c) ||
                         (l.script != USCRIPT_LATIN && checker && ascii_skeleton(checker, l.c))))
        add(l.c);
  return out;
}

namespace {

// The skeleton of one character by the checker's table, "" when it has none.
std::string skeleton_of(const USpoofChecker* checker, std::string_view piece) {
  char out[32];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t size = uspoof_getSkeletonUTF8(checker, 0, piece.data(), static_cast<int32_t>(piece.size()),
                                              out, sizeof out, &status);
  if (U_FAILURE(status) || size <= 0) return {};
  return std::string(out, static_cast<std::size_t>(size));
}

// The ASCII letters by their skeletons (the skeleton of "I" is that of "l" too), capitals and
// small letters apart, so a look-alike reads as the letter of its own case.
struct AsciiBySkeleton {
  std::map<std::string, char, std::less<>> capitals, smalls;
};
const AsciiBySkeleton& ascii_by_skeleton(const USpoofChecker* checker) {
  static const AsciiBySkeleton table = [checker] {
    AsciiBySkeleton out;
    for (char c = 'A'; c <= 'Z'; ++c) {
      out.capitals.emplace(skeleton_of(checker, std::string(1, c)), c);
      const char lower = static_cast<char>(c - 'A' + 'a');
      out.smalls.emplace(skeleton_of(checker, std::string(1, lower)), lower);
    }
    return out;
  }();
  return table;
}

}  // namespace

std::optional<char> drawn_digit(char32_t c) {
  if (c == 'o' || c == 'O') return '0';
  if (!u_isalpha(static_cast<UChar32>(c))) return std::nullopt;
  const USpoofChecker* checker = spoof_checker();
  if (checker == nullptr) return c == 'l' || c == 'I' ? std::optional('1') : std::nullopt;
  static const std::vector<std::string> digits = [checker] {
    std::vector<std::string> out;
    for (char d = '0'; d <= '9'; ++d) out.push_back(skeleton_of(checker, std::string(1, d)));
    return out;
  }();
  std::string piece;
  icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(piece);
  const auto found = std::ranges::find(digits, skeleton_of(checker, piece));
  if (found == digits.end()) return std::nullopt;
  return static_cast<char>('0' + (found - digits.begin()));
}

bool reads_as_digit(char32_t c) {
  return drawn_digit(c).has_value();
}

std::string lookalikes_folded(std::string_view text) {
  const USpoofChecker* checker = spoof_checker();
  if (checker == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::string(text);
  const AsciiBySkeleton& ascii = ascii_by_skeleton(checker);
  struct Point {
    UChar32 c;
    std::string_view piece;
  };
  std::vector<Point> points;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t from = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    points.push_back({c, text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(i - from))});
  }
  const auto in_word = [](UChar32 c) { return c >= 0 && (u_isalnum(c) || u_getCombiningClass(c) != 0); };
  std::string out;
  for (std::size_t w = 0; w < points.size();) {
    std::size_t end = w;
    while (end < points.size() && in_word(points[end].c)) ++end;
    if (end == w) {
      out += points[w++].piece;
      continue;
    }
    // Only a word that holds Latin letters or digits reads as Latin: a word all of one other
    // script is that script's.
    const bool latin = std::any_of(points.begin() + static_cast<std::ptrdiff_t>(w),
                                   points.begin() + static_cast<std::ptrdiff_t>(end),
                                   [](const Point& p) { return p.c < 0x80; });
    for (; w < end; ++w) {
      const UChar32 c = points[w].c;
      UErrorCode status = U_ZERO_ERROR;
      const UScriptCode script = c < 0x80 ? USCRIPT_LATIN : uscript_getScript(c, &status);
      if (!latin || !u_isalpha(c) || U_FAILURE(status) || script == USCRIPT_LATIN ||
          script == USCRIPT_COMMON || script == USCRIPT_INHERITED) {
        out += points[w].piece;
        continue;
      }
      const auto& letters = u_isupper(c) ? ascii.capitals : ascii.smalls;
      const auto found = letters.find(skeleton_of(checker, points[w].piece));
      if (found != letters.end())
        out += found->second;
      else
        out += points[w].piece;
    }
  }
  return out;
}

}  // namespace tavrin::decisions
