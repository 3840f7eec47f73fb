/*
 * Turns numbers into text. decimal_text takes the shortest scientific digits and places the point
 * itself; fixed_text asks for a set number of decimals and falls back on decimal_text when they
 * outgrow its buffer. Both send NaN and infinities to special first. The signed group_thousands
 * strips the sign and leaves the grouping to the unsigned one.
 */
#include "text/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace tavrin::text {

namespace {

// Expects a value that is not finite; a finite one would be named an infinity.
std::string special(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string decimal_text(double value) {
  if (!std::isfinite(value)) return special(value);
  // Shortest round-trip digits in scientific form, then placed without an exponent.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  // The sign is read from the text, not by comparing with zero, so -0.0 keeps its "-".
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string_view exp_text = sci.substr(e + 1);
  // std::from_chars accepts a leading "-" but not a "+".
  if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  // digits d0 d1 d2 ... mean d0.d1d2... x 10^exponent.
  const int point = exponent + 1;  // digits before the decimal point
  // 1.5e-7 has digits "15" and point -6, giving "0.", six zeros and "15". 1e21 has one digit and
  // point 22, so 21 zeros follow. 123456.789 has point 6 among nine digits and is split there.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string fixed_text(double value, int decimals) {
  if (!std::isfinite(value)) return special(value);
  char buf[400];  // the largest double has 309 integer digits
  const auto res =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
  // fixed_text(1.0, 500) would need 502 characters, so it gives "1".
  if (res.ec != std::errc{}) return decimal_text(value);
  return std::string(buf, static_cast<std::size_t>(res.ptr - buf));
}

std::string int_text(std::int64_t value) {
  return std::to_string(value);
}

std::string group_thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 1234567 before the "2" and
    // the "5". Testing i keeps "123456" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string group_thousands(std::int64_t n) {
  // The magnitude in unsigned arithmetic, so the most negative value has one too.
  const auto magnitude =
      n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  return (n < 0 ? "-" : "") + group_thousands(magnitude);
}

}  // namespace tavrin::text
