#include "codec/yaml_scalar.h"

#include "codec/float_form.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>

#include "text/trim.h"

namespace tavrin::codec {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool starts_with_sign(std::string_view s) {
  return !s.empty() && (s[0] == '+' || s[0] == '-');
}

// Digits of `radix` only, at least one; accumulates into `out` with overflow detection.
bool parse_magnitude(std::string_view digits, int radix, std::uint64_t& out) {
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    if (d >= radix) return false;
    if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / radix) return false;
    value = value * radix + static_cast<unsigned>(d);
  }
  out = value;
  return true;
}

// Splits a radix prefix (0x, 0o, 0b) off; radix 10 when none.
int split_radix(std::string_view& s) {
  if (s.size() >= 2 && s[0] == '0') {
    if (s[1] == 'x') return s.remove_prefix(2), 16;
    if (s[1] == 'o') return s.remove_prefix(2), 8;
    if (s[1] == 'b') return s.remove_prefix(2), 2;
  }
  return 10;
}

// Decimal float grammar: digits with an optional point (at least one digit), optional
// exponent with an optional sign. No sign here: callers strip it.
bool is_decimal_float(std::string_view s) {
  std::size_t i = 0, mantissa_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

bool is_yaml_null(std::string_view t) {
  return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}

std::optional<bool> parse_yaml_bool(std::string_view t) {
  if (t == "true" || t == "True" || t == "TRUE") return true;
  if (t == "false" || t == "False" || t == "FALSE") return false;
  return std::nullopt;
}

bool digits_but_not_number(std::string_view s) {
  if (starts_with_sign(s)) s.remove_prefix(1);
  if (s.size() < 2 || s[0] != '0') return false;
  for (char c : s.substr(1))
    if (!is_digit(c)) return false;
  return true;
}

std::optional<std::uint64_t> parse_yaml_uint(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  std::string_view rest = s;
  int radix = split_radix(rest);
  if (radix != 10) {
    if (starts_with_sign(rest)) return std::nullopt;
    std::uint64_t v;
    if (parse_magnitude(rest, radix, v)) return v;
  }
  if (starts_with_sign(s) || digits_but_not_number(text)) return std::nullopt;
  std::uint64_t v;
  if (parse_magnitude(s, 10, v)) return v;
  return std::nullopt;
}

std::optional<std::int64_t> parse_yaml_int(std::string_view text) {
  if (auto u = parse_yaml_uint(text)) {
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(*u);
  }
  if (text.empty() || text[0] != '-') return std::nullopt;
  std::string_view rest = text.substr(1);
  int radix = split_radix(rest);
  if (radix == 10 && digits_but_not_number(text)) return std::nullopt;
  std::uint64_t magnitude;
  if (starts_with_sign(rest) || !parse_magnitude(rest, radix, magnitude)) return std::nullopt;
  constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (magnitude > limit) return std::nullopt;
  return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                            : -static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_yaml_float(std::string_view text) {
  std::string_view unsigned_part = text;
  if (!text.empty() && text[0] == '+') {
    unsigned_part.remove_prefix(1);
    if (starts_with_sign(unsigned_part)) return std::nullopt;
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF")
    return std::numeric_limits<double>::infinity();
  if (text == "-.inf" || text == "-.Inf" || text == "-.INF") return -std::numeric_limits<double>::infinity();
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  bool negative = false;
  std::string_view body = unsigned_part;
  if (!body.empty() && body[0] == '-') {
    negative = true;
    body.remove_prefix(1);
  }
  if (!is_decimal_float(body)) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Overflow is refused; underflow reads as the nearest value (zero or a subnormal).
    std::string copy(body);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

YamlTyped type_plain_scalar(std::string_view text) {
  YamlTyped t;
  if (is_yaml_null(text)) {
    t.kind = YamlScalarKind::null;
  } else if (auto b = parse_yaml_bool(text)) {
    t.kind = YamlScalarKind::boolean;
    t.boolean = *b;
  } else if (auto u = parse_yaml_uint(text)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      t.kind = YamlScalarKind::integer;
      t.integer = static_cast<std::int64_t>(*u);
    } else {
      t.kind = YamlScalarKind::unsigned_integer;
      t.unsigned_integer = *u;
    }
  } else if (auto i = parse_yaml_int(text)) {
    t.kind = YamlScalarKind::integer;
    t.integer = *i;
  } else if (auto f = digits_but_not_number(text) ? std::nullopt : parse_yaml_float(text)) {
    t.kind = YamlScalarKind::floating;
    t.floating = *f;
  }
  return t;
}

bool yaml_plain_reads_as_text(std::string_view text) {
  if (text.empty() || text::trim(text) != text) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  // YAML 1.1 breaks lines at NEL and the line and paragraph separators; the byte-order mark is
  // no text either.
  for (std::string_view mark : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xEF\xBB\xBF"})
    if (text.find(mark) != std::string_view::npos) return false;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(text.front()) != std::string_view::npos) return false;
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos ||
      text.ends_with(':'))
    return false;
  // The implicit types of YAML 1.1 (as PyYAML and the 1.1 type repository resolve them) and of
  // the 1.2 core schema (and ruamel's 1.2 reading, which takes "_" in numbers), taken wide: a
  // text any of them might read as another value counts as one.
  static const std::regex kOtherType(
      // null and booleans
      "~|null|Null|NULL|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      // integers: binary, octal, decimal, hexadecimal, sexagesimal
      "|[-+]?0b[0-1_]+|[-+]?0o?[0-7_]+|[-+]?[0-9][0-9_]*|[-+]?0x[0-9a-fA-F_]+"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
      // floats, the 1.1 pattern ("1.", ".5", "1.2.3") and 1.2's exponents without a point
      "|[-+]?([0-9][0-9_]*)?\\.[0-9._]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*([eE][-+]?[0-9]+)"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
      // timestamps
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(([Tt]|[ \t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*)?"
      "([ \t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?)?"
      // the 1.1 value and merge keys
      "|=|<<");
  return !std::regex_match(text.begin(), text.end(), kOtherType);
}

bool yaml_text_needs_quotes(std::string_view text) {
  return type_plain_scalar(text).kind != YamlScalarKind::string || digits_but_not_number(text);
}

std::string format_yaml_float(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  return format_f64(value);
}

}  // namespace tavrin::codec
