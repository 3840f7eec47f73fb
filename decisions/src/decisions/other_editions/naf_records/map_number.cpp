#include "decisions/other_editions/naf_records/map_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "decisions/other_editions/naf_records/record_words.h"

namespace tavrin::decisions {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether a well-formed decimal that from_chars found out of range is too large rather than
// too small: x lies in [10^(m-1), 10^m) with m the digits before the point, less the zeros
// leading the significant digits, plus the exponent.
bool too_large(std::string_view number) {
  const std::size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    const std::string_view written = number.substr(e + 1);
    // An exponent beyond 64 bits is far out either way; its sign decides.
    constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() / 4;
    exponent = parse_signed(written).value_or(written.starts_with('-') ? -kFar : kFar);
  }
  std::int64_t before_point = 0;
  std::int64_t leading_zeros = 0;
  bool seen_point = false;
  bool significant = false;
  for (char c : mantissa) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) ++before_point;
    if (c != '0') significant = true;
    if (!significant) ++leading_zeros;
  }
  if (!significant) return false;
  return before_point - leading_zeros + exponent > 0;
}

}  // namespace

std::optional<double> parse_decimal_number(std::string_view text) {
  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ascii_ignoring_case(text, "inf") || equals_ascii_ignoring_case(text, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (equals_ascii_ignoring_case(text, "nan"))
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  // from_chars would also take "nan(...)" and a second sign is ours to refuse: a number
  // starts with a digit or a point.
  if (text.empty() || !(is_digit(text.front()) || text.front() == '.')) return std::nullopt;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range)
    return too_large(text) ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
  if (ec != std::errc()) return std::nullopt;
  return sign * value;
}

}  // namespace tavrin::decisions
