/*
 * Splits an amount into whole and minor units, spells the whole part with ICU and writes the rest
 * as figures. The whole part then also helps choose the plural form of the currency's name. Each
 * ICU step has a fallback, so a failure gives plainer text instead of an error.
 */
#include "decisions/money_round/amount_words.h"

#include <memory>

#include <unicode/plurrule.h>
#include <unicode/rbnf.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include "text/case.h"

namespace tavrin::decisions {

namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// ICU's locale for a screen language: the language alone, English for anything that is no
// two-letter code.
icu::Locale locale_of(std::string_view language) {
  // Lower-casing first lets "DE" pass the check; a longer tag such as "de-AT" fails it and reads
  // as English.
  const std::string code = text::to_lower(language);
  const bool plain = code.size() == 2 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z';
  return icu::Locale(plain ? code.c_str() : "en");
}

std::string spelt(std::int64_t n, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedNumberFormat format(icu::URBNF_SPELLOUT, locale, status);
  if (U_FAILURE(status)) {
    // ICU calls do nothing when handed a status that already holds a failure, so it is cleared
    // before the English attempt. If that fails too, the number is returned in digits.
    status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat english(icu::URBNF_SPELLOUT, icu::Locale("en"), status);
    if (U_FAILURE(status)) return std::to_string(n);
    icu::UnicodeString out;
    return utf8(english.format(n, out));
  }
  icu::UnicodeString out;
  return utf8(format.format(n, out));
}

}  // namespace

AmountInWords amount_in_words(const BillAmount& amount, std::string_view currency,
                              std::string_view language) {
  const icu::Locale locale = locale_of(language);
  std::int64_t per = 1;
  // Two minor digits make `per` 100, so 120455 splits into 1204 whole and 55 minor units.
  for (int d = 0; d < amount.minor_digits; ++d) per *= 10;
  const std::int64_t whole = amount.minor_units / per;
  AmountInWords out;
  out.whole = spelt(whole, locale);
  if (amount.minor_digits > 0) {
    const std::string minor = std::to_string(amount.minor_units % per);
    // Pads to the full width: 5 with two digits becomes "05". This relies on an amount of zero or
    // more, whose remainder has at most `minor_digits` digits.
    out.minor = std::string(static_cast<std::size_t>(amount.minor_digits) - minor.size(), '0') + minor;
    out.per = std::to_string(per);
  }
  // A cheque's "and 55/100 euros" counts as many; a currency without minor units counts the whole.
  std::string count = "other";
  UErrorCode status = U_ZERO_ERROR;
  if (amount.minor_digits == 0)
    if (std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
        U_SUCCESS(status))
      count = utf8(rules->select(static_cast<double>(whole)));
  // Set first as the fallback, and replaced only when the lookup below gives a name.
  out.currency = std::string(currency);
  icu::UnicodeString code = icu::UnicodeString::fromUTF8(
      icu::StringPiece(currency.data(), static_cast<std::int32_t>(currency.size())));
  if (code.length() == 3) {
    UBool choice = false;
    std::int32_t length = 0;
    // Cleared so that a failed plural lookup does not also block the currency name.
    status = U_ZERO_ERROR;
    const UChar* name = ucurr_getPluralName(code.getTerminatedBuffer(), locale.getName(), &choice,
                                            count.c_str(), &length, &status);
    if (U_SUCCESS(status) && name != nullptr && length > 0)
      out.currency = utf8(icu::UnicodeString(name, length));
  }
  return out;
}

}  // namespace tavrin::decisions
