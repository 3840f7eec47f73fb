// Letter and number classes of single Unicode characters, by ICU's tables, so that names in
// any script ("Åsa", "東京", "٣") read alike on every machine.
#pragma once

#include <string_view>

namespace tavrin::text {

// The Alphabetic property: letters of every script, letter numbers and a few marks.
bool is_alphabetic(char32_t c);

// General category Nd, Nl or No: decimal digits of every script, letter numbers such as
// Roman numerals, and other numbers such as "½" or "²".
bool is_numeric(char32_t c);

// '0' to '9' only, as machine formats (dates, amounts, versions) write their digits.
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// '0' to '9' and 'a' to 'f': the digits of the lower-case hexadecimal our digests, tokens and
// tags are written in.
constexpr bool is_lower_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f');
}

// Whether every character of `text` is a lower-case hexadecimal digit (an empty text is).
constexpr bool is_lower_hex(std::string_view text) {
  for (char c : text)
    if (!is_lower_hex_digit(c)) return false;
  return true;
}

}  // namespace tavrin::text
