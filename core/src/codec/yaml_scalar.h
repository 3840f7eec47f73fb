// Scalar typing of YAML texts (YAML 1.2 core: only true/false are booleans, 0123 stays text)
// and the textual forms our writer uses for numbers. No libyaml here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::codec {

enum class YamlScalarKind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string };

// What a scalar reads as. Only the member that matches `kind` is meaningful.
struct YamlTyped {
  YamlScalarKind kind = YamlScalarKind::string;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;  // integers above INT64_MAX
  double floating = 0;
};

// Typing of a plain, untagged scalar: "", ~, null, Null, NULL are null; true/True/TRUE and
// false/False/FALSE booleans; decimal, 0x, 0o and 0b integers; finite decimal floats and
// .inf/.nan forms; everything else (0123 included) text.
YamlTyped type_plain_scalar(std::string_view text);

std::optional<bool> parse_yaml_bool(std::string_view text);
bool is_yaml_null(std::string_view text);
// Integers as the typing reads them; none when the text is not an integer or overflows 64 bits.
std::optional<std::int64_t> parse_yaml_int(std::string_view text);
std::optional<std::uint64_t> parse_yaml_uint(std::string_view text);
// Decimal float (integers included), .inf/-.inf/.nan forms; none for other texts and for
// decimals whose value is not finite (1e400).
std::optional<double> parse_yaml_float(std::string_view text);
// A run of two or more digits that starts with 0, with an optional sign: text, never a number.
bool digits_but_not_number(std::string_view text);

// The shortest decimal that reads back exactly: positional for magnitudes in [1e-5, 1e16) with
// ".0" on whole numbers, else scientific ("1e16", "1.5e-7"). Non-finite values give
// ".nan", ".inf" and "-.inf".
std::string format_yaml_float(double value);

// What YAML readers make of a plain scalar, taken together: YAML 1.1 ones (PyYAML, the 1.1 type
// repository), YAML 1.2 ones that take "_" in numbers (ruamel.yaml) and the 1.2 core schema
// (this codec's own reader).
enum class YamlPlainReading : std::uint8_t {
  text,       // every one reads this very text
  timestamp,  // a date (YYYY-MM-DD) or a date and time (as 2026-10-24T09:00:00.5+02:00, a blank
              // for the T, no zone for a local time) within the calendar and the clock, which the
              // 1.1 readers make a date or an instant of (to the microsecond) and the 1.2 core
              // schema keeps as its text: the same value either way
  other,      // one of them reads another value: null, a boolean (yes, no, on, off, y, n), a
              // number ("_" in it, octal 0123, sexagesimal 7:30, 1e3, .5, 1.2.3), a date of short
              // parts (2026-1-5)
  refused,    // one of them refuses it: "=" and "<<", a number without digits ("0x_", "+__",
              // "._"), a date or time the calendar or the clock does not have (2026-02-31)
};
YamlPlainReading yaml_plain_reading(std::string_view text);

// Whether `text` written as a plain scalar reads back as this very text in every reader above
// (yaml_plain_reading is `text`), and a plain scalar can hold it (not empty, no white space or
// line break at either end, no control character, no leading indicator, no ": " or " #" inside,
// no trailing ":"): where a value must read as the text itself (a stamped copy).
bool yaml_plain_reads_as_text(std::string_view text);

// Whether `text` is a plain decimal that every reader above reads as the number it writes: an
// optional "-", digits without a leading zero (a lone 0 aside), an optional point and digits, 15
// digits at most (so a double holds it). "900.00" reads as 900.0, which is the amount it writes;
// "012" (octal to YAML 1.1), "1_000" or "1e3" are none.
bool yaml_plain_decimal(std::string_view text);

// The same, a date or an instant that every reader reads as the one this text writes (a
// `timestamp`) taken too: what a writer may leave plain where the value, not the type, counts.
bool yaml_plain_keeps_value(std::string_view text);

// Whether a text written plain would read back as another value in one of the readers above, or
// be refused (yaml_plain_reading is `other` or `refused`), and so is written in quotes; the
// writer of plain scalars (libyaml) quotes what a plain scalar cannot hold itself.
bool yaml_text_needs_quotes(std::string_view text);

}  // namespace tavrin::codec
