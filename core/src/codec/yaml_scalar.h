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

// Whether `text` written as a plain scalar reads back as this same text in YAML 1.1 and 1.2
// readers alike: false for what either resolves to another type (null, the 1.1 booleans yes/no/
// on/off/y/n, integers with "_", octal 0123, sexagesimal 7:30, floats such as 1. or .5, the
// .inf/.nan forms, timestamps, "=" and "<<"), and for what a plain scalar cannot hold (empty,
// white space or a line break at either end, a control character, a leading indicator, ": " or
// " #" inside, a trailing ":").
bool yaml_plain_reads_as_text(std::string_view text);

// Whether a text would read back as something other than itself when written plain (and so
// is written in single quotes): null, boolean and number forms, the empty text, 0123.
bool yaml_text_needs_quotes(std::string_view text);

}  // namespace tavrin::codec
