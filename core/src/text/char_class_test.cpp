/*
 * Checks the two ICU-backed classes against one table, each character carrying both expected
 * answers, then the hexadecimal test on texts that must pass and texts that must fail.
 */
#include "text/char_class.h"

#include <gtest/gtest.h>

namespace tavrin::text {
namespace {

TEST(CharClass, LettersAndNumbersOfEveryScript) {
  struct Case {
    char32_t c;
    bool alphabetic;
    bool numeric;
  };
  const Case cases[] = {
      {U'a', true, false},           {U'Z', true, false},
      {U'\u00c5', true, false},  // Å
      {U'\u6771', true, false},  // 東
      {U'\u0345', true, false},  // combining ypogegrammeni: Alphabetic though a mark
      {U'0', false, true},           {U'\u0663', false, true},  // Arabic-Indic three (Nd)
      {U'\u2163', true, true},                                  // Roman numeral four (Nl): both
      {U'\u00bd', false, true},      {U'\u00b2', false, true},  // ½ and ² (No)
      {U'_', false, false},          {U'-', false, false},
      {U' ', false, false},          {U'\u00a0', false, false},
      {U'\U0001F600', false, false}, {static_cast<char32_t>(0x110000), false, false},  // beyond Unicode
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << static_cast<uint32_t>(c.c);
  }
}

TEST(CharClass, LowerHex) {
  // Evaluated while compiling, which also holds is_lower_hex to being constexpr. The empty text
  // passes because the loop finds nothing to refuse.
  static_assert(is_lower_hex("0123456789abcdef") && is_lower_hex(""));
  // One bad character anywhere is enough: "0F" fails at its second. The bytes of the last text lie
  // outside both ASCII ranges.
  for (std::string_view text : {"A", "0F", "g", " 0", "0x1f", "\xe2\x82\x80"})
    EXPECT_FALSE(is_lower_hex(text)) << text;
}

}  // namespace
}  // namespace tavrin::text
