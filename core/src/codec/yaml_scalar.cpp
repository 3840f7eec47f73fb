#include "codec/yaml_scalar.h"

#include "codec/float_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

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

namespace {

bool is_digit_or_underscore(char c) {
  return is_digit(c) || c == '_';
}
bool is_binary_digit_or_underscore(char c) {
  return c == '0' || c == '1' || c == '_';
}
bool is_octal_digit_or_underscore(char c) {
  return (c >= '0' && c <= '7') || c == '_';
}
bool is_hex_digit_or_underscore(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '_';
}

// At least one character, each one `pred` takes.
template <typename Pred>
bool all_of_nonempty(std::string_view s, Pred pred) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

// Whether anything but "_" is left: the readers drop "_" from numbers and then read the rest,
// which fails when nothing is left ("0x_", "+__").
bool has_digit(std::string_view s) {
  return s.find_first_not_of('_') != std::string_view::npos;
}

std::string_view without_sign(std::string_view s) {
  if (starts_with_sign(s)) s.remove_prefix(1);
  return s;
}

// A run of digits and "_" starting at `i` (at least `min` characters, the first a digit when
// `digit_first`); the offset after it, or none.
std::optional<std::size_t> digit_run(std::string_view s, std::size_t i, bool digit_first = true) {
  const std::size_t start = i;
  if (digit_first && (i >= s.size() || !is_digit(s[i]))) return std::nullopt;
  while (i < s.size() && is_digit_or_underscore(s[i])) ++i;
  if (i == start) return std::nullopt;
  return i;
}

// "(:[0-5]?[0-9])+" from `i` to the end of `s`: each part after a ":" one digit, or two of
// which the first is 0 to 5.
bool sexagesimal_tail(std::string_view s, std::size_t i) {
  if (i >= s.size()) return false;
  while (i < s.size()) {
    if (s[i] != ':') return false;
    const std::size_t end = std::min(s.find(':', i + 1), s.size());
    const std::string_view part = s.substr(i + 1, end - i - 1);
    const bool one = part.size() == 1 && is_digit(part[0]);
    const bool two = part.size() == 2 && part[0] >= '0' && part[0] <= '5' && is_digit(part[1]);
    if (!one && !two) return false;
    i = end;
  }
  return true;
}

// An optional exponent at `i` to the end of `s`: "[eE]" then a sign (required when
// `sign_required`) and digits.
bool exponent_tail(std::string_view s, std::size_t i, bool sign_required) {
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  else if (sign_required)
    return false;
  return i < s.size() && std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), is_digit);
}

// What the readers make of an integer-looking text: 0 none takes it, 1 a number, 2 refused.
enum class Read : std::uint8_t { none, value, refused };

Read worst(Read a, Read b) {
  return static_cast<std::uint8_t>(a) > static_cast<std::uint8_t>(b) ? a : b;
}

// Integers as YAML 1.1 readers resolve them (PyYAML and the 1.1 type repository): binary,
// octal "0" + digits, decimal, hexadecimal and sexagesimal, "_" anywhere after the first digit.
Read integer_1_1(std::string_view text) {
  const std::string_view r = without_sign(text);
  if (r.starts_with("0b") && all_of_nonempty(r.substr(2), is_binary_digit_or_underscore))
    return has_digit(r.substr(2)) ? Read::value : Read::refused;
  if (r.starts_with("0x") && all_of_nonempty(r.substr(2), is_hex_digit_or_underscore))
    return has_digit(r.substr(2)) ? Read::value : Read::refused;
  if (r.size() > 1 && r[0] == '0' && all_of_nonempty(r.substr(1), is_octal_digit_or_underscore))
    return Read::value;
  if (r == "0") return Read::value;
  if (!r.empty() && r[0] >= '1' && r[0] <= '9') {
    std::size_t i = 1;
    while (i < r.size() && is_digit_or_underscore(r[i])) ++i;
    if (i == r.size() || sexagesimal_tail(r, i)) return Read::value;
  }
  return Read::none;
}

// Integers as YAML 1.2 readers that take "_" resolve them (ruamel.yaml): binary, octal with or
// without "o", and any run of digits and "_" after an optional sign.
Read integer_1_2(std::string_view text) {
  if (text.empty() || (!is_digit(text[0]) && !starts_with_sign(text))) return Read::none;
  const std::string_view r = without_sign(text);
  if (r.starts_with("0b") && all_of_nonempty(r.substr(2), is_binary_digit_or_underscore))
    return has_digit(r.substr(2)) ? Read::value : Read::refused;
  if (r.starts_with("0x") && all_of_nonempty(r.substr(2), is_hex_digit_or_underscore))
    return has_digit(r.substr(2)) ? Read::value : Read::refused;
  if (r.starts_with("0o") && all_of_nonempty(r.substr(2), is_octal_digit_or_underscore))
    return has_digit(r.substr(2)) ? Read::value : Read::refused;
  if (all_of_nonempty(r, is_digit_or_underscore)) return has_digit(r) ? Read::value : Read::refused;
  return Read::none;
}

// Floats as YAML 1.1 and 1.2 readers resolve them, taken together: digits with a point (YAML
// 1.1's pattern, which takes "1.2.3" and "."), digits with an exponent, a point and digits,
// sexagesimal ones, and the .inf and .nan forms.
Read floating_any(std::string_view text) {
  const std::string_view r = without_sign(text);
  const bool signed_text = r.size() != text.size();
  if (r == ".inf" || r == ".Inf" || r == ".INF") return Read::value;
  if (!signed_text && (r == ".nan" || r == ".NaN" || r == ".NAN")) return Read::value;
  // [0-9][0-9_]* then "." or an exponent, or a sexagesimal float.
  if (auto after = digit_run(r, 0)) {
    std::size_t i = *after;
    if (i < r.size() && r[i] == ':') {
      // [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]*
      const auto point = r.find('.', i);
      if (point != std::string_view::npos && sexagesimal_tail(r.substr(0, point), i) &&
          std::all_of(r.begin() + static_cast<std::ptrdiff_t>(point) + 1, r.end(), is_digit_or_underscore))
        return Read::value;
      return Read::none;
    }
    if (i < r.size() && r[i] == '.') {
      ++i;
      // YAML 1.1's own pattern takes more points after the first ("1.2.3").
      while (i < r.size() && (is_digit_or_underscore(r[i]) || r[i] == '.')) ++i;
      return exponent_tail(r, i, false) ? Read::value : Read::none;
    }
    return i < r.size() && exponent_tail(r, i, false) ? Read::value : Read::none;
  }
  // "." then [0-9._]*: YAML 1.2 readers drop the "_" and refuse what is left without a digit.
  if (!r.empty() && r[0] == '.') {
    std::size_t i = 1;
    while (i < r.size() && (is_digit_or_underscore(r[i]) || r[i] == '.')) ++i;
    // After a leading point every reader's exponent takes a sign.
    if (!exponent_tail(r, i, true)) return Read::none;
    const std::string_view mantissa = r.substr(1, i - 1);
    const bool digits = mantissa.find_first_of("0123456789") != std::string_view::npos;
    if (digits) return Read::value;
    // "._" reads as a float without digits to ruamel.yaml, which refuses it.
    return mantissa.empty() || mantissa.find('.') != std::string_view::npos ? Read::value : Read::refused;
  }
  return Read::none;
}

// Sexagesimal integers with a leading 0 and clock times with a fraction ("0:30", "7:30.5"), which
// some YAML 1.1 readers take as numbers.
bool sexagesimal_wide(std::string_view text) {
  const std::string_view r = without_sign(text);
  const auto after = digit_run(r, 0);
  if (!after || *after == r.size() || r[*after] != ':') return false;
  const std::size_t point = r.find('.');
  if (point == std::string_view::npos) return sexagesimal_tail(r, *after);
  return sexagesimal_tail(r.substr(0, point), *after) &&
         std::all_of(r.begin() + static_cast<std::ptrdiff_t>(point) + 1, r.end(), is_digit_or_underscore);
}

int digits_value(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

bool all_digits(std::string_view s) {
  return all_of_nonempty(s, is_digit);
}

bool is_leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool calendar_date(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

// Timestamps as YAML 1.1 readers (and ruamel.yaml under 1.2) resolve them: a date of four, two
// and two digits, or a date and a time with an optional fraction and zone. The readers make a
// date or an instant (a local time without a zone) of it, refusing one the calendar or the clock
// does not have.
YamlPlainReading timestamp_reading(std::string_view s) {
  const auto n = s.size();
  if (n < 8 || !all_digits(s.substr(0, 4)) || s[4] != '-') return YamlPlainReading::text;
  std::size_t i = 5;
  const auto one_or_two = [&](std::size_t& at, int& value) {
    std::size_t start = at;
    while (at < n && at - start < 2 && is_digit(s[at])) ++at;
    if (at == start) return false;
    value = digits_value(s.substr(start, at - start));
    return true;
  };
  int year = digits_value(s.substr(0, 4)), month = 0, day = 0;
  const std::size_t month_at = i;
  if (!one_or_two(i, month) || i >= n || s[i] != '-') return YamlPlainReading::text;
  const std::size_t month_digits = i - month_at;
  ++i;
  const std::size_t day_at = i;
  if (!one_or_two(i, day)) return YamlPlainReading::text;
  const std::size_t day_digits = i - day_at;
  if (i == n) {
    // A date alone takes two digits each; shorter forms read as text, but are taken as dates
    // here, as other readers may.
    if (month_digits != 2 || day_digits != 2) return YamlPlainReading::other;
    return calendar_date(year, month, day) ? YamlPlainReading::timestamp : YamlPlainReading::refused;
  }
  // The time: "T", "t" or blanks, then H?H:MM:SS.
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else if (s[i] == ' ' || s[i] == '\t') {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  } else {
    return YamlPlainReading::text;
  }
  int hour = 0;
  if (!one_or_two(i, hour)) return YamlPlainReading::text;
  if (i + 6 > n || s[i] != ':' || !all_digits(s.substr(i + 1, 2)) || s[i + 3] != ':' ||
      !all_digits(s.substr(i + 4, 2)))
    return YamlPlainReading::text;
  const int minute = digits_value(s.substr(i + 1, 2));
  const int second = digits_value(s.substr(i + 4, 2));
  i += 6;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) ++i;
  }
  int zone_minutes = 0;
  if (i < n) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == n) return YamlPlainReading::text;
    if (s[i] == 'Z') {
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      ++i;
      int zone_hour = 0;
      if (!one_or_two(i, zone_hour)) return YamlPlainReading::text;
      zone_minutes = zone_hour * 60;
      if (i < n && s[i] == ':') {
        if (i + 3 > n || !all_digits(s.substr(i + 1, 2))) return YamlPlainReading::text;
        zone_minutes += digits_value(s.substr(i + 1, 2));
        i += 3;
      }
    } else {
      return YamlPlainReading::text;
    }
    if (i != n) return YamlPlainReading::text;
  }
  // A zone of a day or more is no zone to the readers.
  if (!calendar_date(year, month, day) || hour > 23 || minute > 59 || second > 59 || zone_minutes >= 24 * 60)
    return YamlPlainReading::refused;
  return YamlPlainReading::timestamp;
}

}  // namespace

YamlPlainReading yaml_plain_reading(std::string_view text) {
  // YAML 1.1's value and merge keys: readers refuse them where they stand as text.
  if (text == "=" || text == "<<") return YamlPlainReading::refused;
  Read number = worst(integer_1_1(text), integer_1_2(text));
  number = worst(number, floating_any(text));
  if (number == Read::refused) return YamlPlainReading::refused;
  const YamlPlainReading timestamp = timestamp_reading(text);
  if (timestamp == YamlPlainReading::refused) return timestamp;
  static constexpr std::string_view kOneOneWords[] = {"y",   "Y",   "yes", "Yes",  "YES",  "n",   "N",
                                                      "no",  "No",  "NO",  "on",   "On",   "ON",  "off",
                                                      "Off", "OFF", "~",   "null", "Null", "NULL"};
  const bool word = std::ranges::find(kOneOneWords, text) != std::end(kOneOneWords);
  if (number == Read::value || word || sexagesimal_wide(text) ||
      type_plain_scalar(text).kind != YamlScalarKind::string || digits_but_not_number(text))
    return YamlPlainReading::other;
  return timestamp;
}

namespace {

// Whether a plain scalar can hold `text` at all, whatever the readers make of it.
bool plain_scalar_holds(std::string_view text) {
  if (text.empty() || text::trim(text) != text) return false;
  // Only YAML's printable characters, less what YAML 1.1 takes as a line break (NEL and the line
  // and paragraph separators) and the byte-order mark; no byte that is not UTF-8.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    if (n == 0 || i + n > text.size()) return false;
    char32_t c = n == 1 ? lead : n == 2 ? (lead & 0x1Fu) : n == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    for (std::size_t k = 1; k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 0x2) return false;
      c = (c << 6) | (next & 0x3Fu);
    }
    const char32_t lowest = n == 1 ? 0 : n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    const bool printable = (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
                           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (c < lowest || !printable || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
    i += n;
  }
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(text.front()) != std::string_view::npos) return false;
  return text.find(": ") == std::string_view::npos && text.find(" #") == std::string_view::npos &&
         !text.ends_with(':');
}

}  // namespace

bool yaml_plain_reads_as_text(std::string_view text) {
  return plain_scalar_holds(text) && yaml_plain_reading(text) == YamlPlainReading::text;
}

bool yaml_plain_decimal(std::string_view text) {
  std::string_view s = text;
  if (s.starts_with('-')) s.remove_prefix(1);
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (!all_digits(whole) || (whole.size() > 1 && whole[0] == '0')) return false;
  if (point != std::string_view::npos && !all_digits(fraction)) return false;
  return whole.size() + fraction.size() <= 15;
}

bool yaml_plain_keeps_value(std::string_view text) {
  const YamlPlainReading reading = yaml_plain_reading(text);
  return plain_scalar_holds(text) &&
         (reading == YamlPlainReading::text || reading == YamlPlainReading::timestamp);
}

bool yaml_text_needs_quotes(std::string_view text) {
  const YamlPlainReading reading = yaml_plain_reading(text);
  return reading != YamlPlainReading::text && reading != YamlPlainReading::timestamp;
}

std::string format_yaml_float(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  return format_f64(value);
}

}  // namespace tavrin::codec
