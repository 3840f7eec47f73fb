#include "decisions/money_round/bill_values.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>

#include <unicode/ucal.h>
#include <unicode/uchar.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/ures.h>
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

// When `entry` of ICU's currency map says it starts (`from`) or ends (`to`), in ICU's milliseconds;
// `otherwise` when it does not say.
double currency_map_date(UResourceBundle* entry, const char* key, double otherwise) {
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* date = ures_getByKey(entry, key, nullptr, &status);
  int32_t size = 0;
  const int32_t* halves = U_SUCCESS(status) ? ures_getIntVector(date, &size, &status) : nullptr;
  double out = otherwise;
  if (U_SUCCESS(status) && halves != nullptr && size == 2)
    out = static_cast<double>((static_cast<std::int64_t>(halves[0]) << 32) |
                              static_cast<std::uint32_t>(halves[1]));
  ures_close(date);
  return out;
}

// The codes some country pays in on `now` by ICU's currency map (legal tender only: no fund).
std::set<std::string, std::less<>> currencies_tendered(UDate now) {
  std::set<std::string, std::less<>> out;
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* data = ures_openDirect(U_ICUDATA_NAME "-curr", "supplementalData", &status);
  UResourceBundle* map = ures_getByKey(data, "CurrencyMap", nullptr, &status);
  for (int32_t r = 0; U_SUCCESS(status) && r < ures_getSize(map); ++r) {
    UErrorCode region_status = U_ZERO_ERROR;
    UResourceBundle* region = ures_getByIndex(map, r, nullptr, &region_status);
    for (int32_t e = 0; U_SUCCESS(region_status) && e < ures_getSize(region); ++e) {
      UErrorCode entry_status = U_ZERO_ERROR;
      UResourceBundle* entry = ures_getByIndex(region, e, nullptr, &entry_status);
      int32_t size = 0;
      const UChar* id =
          U_SUCCESS(entry_status) ? ures_getStringByKey(entry, "id", &size, &entry_status) : nullptr;
      UErrorCode tender_status = U_ZERO_ERROR;
      int32_t tender_size = 0;
      const UChar* tender = ures_getStringByKey(entry, "tender", &tender_size, &tender_status);
      const bool tendered =
          U_FAILURE(tender_status) || tender == nullptr || tender_size == 0 || tender[0] != u'f';
      if (U_SUCCESS(entry_status) && id != nullptr && size == 3 && tendered &&
          currency_map_date(entry, "from", -1e300) <= now && now < currency_map_date(entry, "to", 1e300))
        out.emplace(
            std::string{static_cast<char>(id[0]), static_cast<char>(id[1]), static_cast<char>(id[2])});
      ures_close(entry);
    }
    ures_close(region);
  }
  ures_close(map);
  ures_close(data);
  return out;
}

// ISO 4217's codes of the currencies in common use today, as ICU's data lists them: no metal,
// fund or test code, and none that no country pays in any more (kuna since the euro, the bolívar
// fuerte since the soberano), though ICU still lists such codes as common.
const std::set<std::string, std::less<>>& currencies_in_use() {
  static const std::set<std::string, std::less<>> codes = [] {
    const auto tendered = currencies_tendered(ucal_getNow());
    std::set<std::string, std::less<>> out;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* all = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
    for (const char* code; U_SUCCESS(status) && (code = uenum_next(all, nullptr, &status)) != nullptr;)
      if (tendered.empty() || tendered.contains(std::string_view(code))) out.emplace(code);
    uenum_close(all);
    return out;
  }();
  return codes;
}

}  // namespace

std::optional<int> currency_minor_digits(std::string_view code) {
  if (code.size() != 3 || !std::ranges::all_of(code, capital) || !currencies_in_use().contains(code))
    return std::nullopt;
  const UChar iso[4] = {static_cast<UChar>(code[0]), static_cast<UChar>(code[1]), static_cast<UChar>(code[2]),
                        0};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t digits = ucurr_getDefaultFractionDigitsForUsage(iso, UCURR_USAGE_STANDARD, &status);
  if (U_FAILURE(status) || digits < 0 || digits > 4) return std::nullopt;
  return digits;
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
    if (after.size() == 3 && !other_before && !grouped_before)
      return Fail("reads two ways: the three digits after its \"" + std::string(1, mark) +
                  "\" are a fraction to some readers and a group of thousands to others");
    if (!grouped_before || other_before) {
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
  return std::nullopt;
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

}  // namespace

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
  return out;
}

}  // namespace tavrin::decisions
