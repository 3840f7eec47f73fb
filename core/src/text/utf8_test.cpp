/*
 * Checks that validation and repair agree on the same inputs, and that text in other character
 * sets is converted or its charset name refused. The number of replacement characters matters as
 * much as their presence.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace tavrin::text {
namespace {

TEST(Utf8, ValidityAndRepair) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  const std::string R = "\xEF\xBF\xBD";
  // A cut-off sequence whose bytes were all acceptable so far gives one replacement. In the
  // surrogate case the second byte is already out of range after 0xED, so each of the three bytes
  // is replaced separately.
  const std::vector<Case> cases = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x98\x80"},
      {"caf\xE9", false, "caf" + R},
      {"\xC0\xAF", false, R + R},                  // overlong
      {"\xED\xA0\x80", false, R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R},  // past U+10FFFF
      {"\xE6\xBC", false, R},                      // cut short: one replacement
      {"\xE6\xBC"
       "a",
       false, R + "a"},
      {"x\xE2\x82", false, "x" + R},
      {"a\xFF"
       "b",
       false, "a" + R + "b"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.repaired) << c.bytes;
  }
}

// Another character set's bytes as UTF-8; a name iconv would read orders from is none.
TEST(Utf8FromCharset, DecodesKnownSetsAndRefusesOtherNames) {
  // 0x9B becomes U+009B, two bytes in UTF-8.
  EXPECT_EQ(utf8_from_charset("caf\xE9 \x9B", "ISO-8859-1"), "caf\xC3\xA9 \xC2\x9B");
  EXPECT_EQ(utf8_from_charset("\x82\xA0", "SHIFT_JIS"), "\xE3\x81\x82");
  EXPECT_EQ(utf8_from_charset("a\xFF", "UTF-8"), "a\xEF\xBF\xBD");
  // The slash fails the name check before iconv_open is called; the next name passes that check
  // and fails in iconv_open.
  EXPECT_EQ(utf8_from_charset("x", "UTF-8//IGNORE"), std::nullopt);
  EXPECT_EQ(utf8_from_charset("x", "no-such-set"), std::nullopt);
  EXPECT_EQ(utf8_from_charset("x", ""), std::nullopt);
}

}  // namespace
}  // namespace tavrin::text
