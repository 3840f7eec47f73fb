#include "decisions/money_round/bill_values.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include <unicode/uchar.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>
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

// ISO 4217's codes of the currencies in common use today, as ICU's data lists them: no metal,
// fund or test code, no currency gone out of use.
const std::set<std::string, std::less<>>& currencies_in_use() {
  static const std::set<std::string, std::less<>> codes = [] {
    std::set<std::string, std::less<>> out;
    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* all = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
    for (const char* code; U_SUCCESS(status) && (code = uenum_next(all, nullptr, &status)) != nullptr;)
      out.emplace(code);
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
