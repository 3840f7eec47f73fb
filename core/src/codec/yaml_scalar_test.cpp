/*
 * Holds scalar typing, the float writer and the plain-text checks to tables of literal texts, each
 * row run through the functions under test. The typing table covers this codec's own reading,
 * while the plain-text tables cover what several YAML readers make of a text together, so one text
 * can get two answers: "yes" is a string to type_plain_scalar and `other` to yaml_plain_reading.
 * Float texts also go back through parse_yaml_float, which ties the writer to the reader.
 */
#include "codec/yaml_scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin::codec {
namespace {

// Near misses mark the borders. "Null" is null but "nULL" is text, since mixed case does not
// count. "0123" is text while "0123.5" is a float, because the leading-zero rule covers runs of
// digits alone. A sign stands before the base prefix, so "-0x10" is an integer and "0x-1" is not.
TEST(YamlScalarTest, PlainScalarTyping) {
  using K = YamlScalarKind;
  // Size decides the kind too: 18446744073709551615 is the largest unsigned 64-bit value, and one
  // more fits no integer type and becomes floating. A decimal too large for a double (1e400) falls
  // back to text, but one too small (1e-400) stays a float.
  struct Case {
    const char* text;
    K kind;
  } cases[] = {
      {"", K::null},
      {"~", K::null},
      {"Null", K::null},
      {"nULL", K::string},
      {"true", K::boolean},
      {"TRUE", K::boolean},
      {"yes", K::string},
      {"on", K::string},
      {"12", K::integer},
      {"+12", K::integer},
      {"-12", K::integer},
      {"0", K::integer},
      {"-0", K::integer},
      {"0123", K::string},
      {"-0123", K::string},
      {"0x1F", K::integer},
      {"0o17", K::integer},
      {"0b101", K::integer},
      {"-0x10", K::integer},
      {"0x-1", K::string},
      {"0x", K::string},
      {"++1", K::string},
      {"1_000", K::string},
      {"1.5", K::floating},
      {"1.", K::floating},
      {".5", K::floating},
      {"1e5", K::floating},
      {"0123.5", K::floating},
      {"+.inf", K::floating},
      {"-.Inf", K::floating},
      {".NaN", K::floating},
      {"+.nan", K::string},
      {"inf", K::string},
      {"nan", K::string},
      {"1e400", K::string},
      {"1e-400", K::floating},
      {".", K::string},
      {"1e", K::string},
      {"2024-05-01", K::string},
      {"12:30", K::string},
      {"18446744073709551615", K::unsigned_integer},
      {"18446744073709551616", K::floating},
  };
  for (const auto& c : cases) EXPECT_EQ(type_plain_scalar(c.text).kind, c.kind) << c.text;
  // The loop compares kinds alone, so a few values are checked here. The sign applies to the whole
  // hexadecimal number: 0x10 is 16, hence -16.
  EXPECT_EQ(type_plain_scalar("-0x10").integer, -16);
  // The digits without the sign are one above INT64_MAX, so parsing them as a signed number and
  // negating afterwards would lose this value.
  EXPECT_EQ(type_plain_scalar("-9223372036854775808").integer, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(type_plain_scalar("1e-400").floating, 0.0);
}

// The rows sit on both sides of the switch to scientific form: 1e-5 is still positional and 1e-6
// is not; 9999999999999998.0 is the last double below 1e16. Whole numbers carry ".0" because a
// bare "12" would read back as an integer.
TEST(YamlScalarTest, ShortestFloatForms) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {12.0, "12.0"},
      {0.00125, "0.00125"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e16, "1e16"},
      {1.25e17, "1.25e17"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {9999999999999998.0, "9999999999999998.0"},
      {-2.5, "-2.5"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), ".inf"},
      {-std::numeric_limits<double>::infinity(), "-.inf"},
      {std::numeric_limits<double>::quiet_NaN(), ".nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_yaml_float(c.value), c.text);
    auto back = parse_yaml_float(c.text);
    // An assertion rather than an expectation, since the checks below dereference the result.
    ASSERT_TRUE(back) << c.text;
    // NaN compares unequal even to itself, so it needs its own check.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(*back));
    } else {
      // Equality takes -0.0 and 0.0 as the same, so the sign of zero is held by the text
      // comparison above.
      EXPECT_EQ(*back, c.value) << c.text;
    }
  }
}

// What YAML 1.1 (PyYAML) or 1.2 (ruamel) readers read as another value than the text, or cannot
// hold plain; tests/quobel/bill_card_yaml_fuzz.py checks the like of it against both readers.
TEST(YamlScalarTest, PlainTextThatEveryReaderReadsAsWritten) {
  // Dates are in this list although their value survives, because the question here is whether the
  // text itself comes back. The literal with \x85 is split in two since a following "b" would be
  // taken as another hexadecimal digit of the escape.
  for (std::string_view other : {"",
                                 "0123",
                                 "7:30",
                                 "1:20:30.5",
                                 "000",
                                 "08",
                                 "yes",
                                 "No",
                                 "on",
                                 "OFF",
                                 "y",
                                 "n",
                                 "true",
                                 "~",
                                 "null",
                                 "1_000",
                                 "0x1F",
                                 "0o17",
                                 "0b101",
                                 "12e3",
                                 "1e+3",
                                 ".5",
                                 "1.",
                                 "1.2.3",
                                 "+1",
                                 "-.inf",
                                 ".NaN",
                                 "2026-11-01",
                                 "2026-1-5",
                                 "2026-10-24T09:00:00Z",
                                 "2026-10-24 09:00:00 +2",
                                 "=",
                                 "<<",
                                 " a",
                                 "a ",
                                 "a\tb",
                                 "a: b",
                                 "a #b",
                                 "a:",
                                 "#a",
                                 "-a",
                                 "'a'",
                                 "\"a\"",
                                 "[a]",
                                 "{a}",
                                 "&a",
                                 "*a",
                                 "!a",
                                 "|a",
                                 ">a",
                                 "%a",
                                 "@a",
                                 "`a",
                                 "a\xC2\x85"
                                 "b",
                                 "+_1",
                                 "+_1_0",
                                 "+__",
                                 "0x_",
                                 "._",
                                 "2026-02-31",
                                 "2026-13-45"})
    EXPECT_FALSE(yaml_plain_reads_as_text(other)) << other;
  // Lookalikes that stay text: a colon with no blank after it, a "#" with no blank before it, a
  // date without a day, and "_1", where "+_1" above counts as a number.
  for (std::string_view text : {"RF18 5390 0754 7034", "12-34", "A0123", "295,00", "295.00 EUR", "a:b", "a#b",
                                "FI21 1234 5600 0007 85", "Helsingin Vesi", "9950580f51090460", "yesno",
                                "2026-11", "_1", "._E92", "v1.2"})
    EXPECT_TRUE(yaml_plain_reads_as_text(text)) << text;
}

TEST(YamlScalarTest, DecimalsThatReadAsTheNumberTheyWrite) {
  // A lone zero before the point is allowed, and "123456789012.34" has 14 digits, within the limit
  // of 15.
  for (std::string_view text : {"0", "900", "900.00", "0.50", "-5.5", "123456789012.34"})
    EXPECT_TRUE(yaml_plain_decimal(text)) << text;
  // Digits are needed on both sides of a point, "-" is the one sign taken, and the 16-digit row is
  // one digit too long.
  for (std::string_view text : {"", "012", "00.5", "1_000", "1e3", ".5", "5.", "+5", "--5", "1.2.3", "7:30",
                                "1234567890123456", "0x1F"})
    EXPECT_FALSE(yaml_plain_decimal(text)) << text;
}

// What the readers make of a plain scalar, as PyYAML and ruamel.yaml do (the fuzz run holds the
// like of these against both): numbers they take "_" in, the calendar and the clock they check.
TEST(YamlScalarTest, PlainReadingTellsTextDatesOtherValuesAndRefusals) {
  using R = YamlPlainReading;
  // A text of `other` silently changes its value: to a YAML 1.1 reader "7:30" is 7 * 60 + 30 = 450
  // and "0123" is octal, 83. Dates are checked against the real calendar, so 29 February passes in
  // 2024 and is refused in 2025. A short month does not escape that check when a time follows:
  // "2026-2-30T10:00:00Z" is refused, whereas "2026-1-5" is `other`.
  const struct {
    std::string_view text;
    R reading;
  } cases[] = {
      {"RF18 5390", R::text},
      {"_1", R::text},
      {"a:b", R::text},
      {"2026-11", R::text},
      {"._E92", R::text},
      {"2026-11-01", R::timestamp},
      {"2024-02-29", R::timestamp},
      {"2026-10-24T09:00:00Z", R::timestamp},
      {"2026-10-24T09:00:00.123456+02:00", R::timestamp},
      {"2026-10-24T09:00:00", R::timestamp},  // a local time
      {"2026-10-24 09:00:00 +2", R::timestamp},
      {"2026-10-24T09:00:00.123456789+00:00", R::timestamp},
      {"2026-1-5", R::other},
      {"0123", R::other},
      {"1_000", R::other},
      {"+_1", R::other},
      {"7:30", R::other},
      {"0:30", R::other},
      {"190:20:30", R::other},
      {"yes", R::other},
      {"Off", R::other},
      {"y", R::other},
      {"0o17", R::other},
      {"1e3", R::other},
      {".5", R::other},
      {"1.2.3", R::other},
      {"-.inf", R::other},
      {"", R::other},
      {"+__", R::refused},
      {"-_", R::refused},
      {"0x_", R::refused},
      {"0b_", R::refused},
      {"0o_", R::refused},
      {"._", R::refused},
      {"+._e+1", R::refused},
      {"2026-02-31", R::refused},
      {"2025-02-29", R::refused},
      {"0000-01-01", R::refused},
      {"2026-13-45", R::refused},
      {"2026-10-24T24:00:00Z", R::refused},
      {"2026-10-24T09:60:00Z", R::refused},
      {"2026-10-24T09:00:00+24:00", R::refused},
      {"2026-2-30T10:00:00Z", R::refused},
      {"=", R::refused},
      {"<<", R::refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(yaml_plain_reading(c.text), c.reading) << c.text;
    // Timestamps go without quotes and keep their value, though yaml_plain_reads_as_text turns
    // them down. For "2026-11-01" this gives false here and true below.
    EXPECT_EQ(yaml_text_needs_quotes(c.text), c.reading != R::text && c.reading != R::timestamp) << c.text;
    EXPECT_EQ(yaml_plain_keeps_value(c.text), c.reading == R::text || c.reading == R::timestamp) << c.text;
  }
}

}  // namespace
}  // namespace tavrin::codec
