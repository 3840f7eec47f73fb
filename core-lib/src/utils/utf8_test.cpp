/*
 * Checks UTF-8 validation and lossy repair against the same byte strings, so that valid text comes
 * back unchanged and each broken sequence yields the expected number of replacement characters.
 */
#include "utils/utf8.h"

#include <gtest/gtest.h>

namespace tavrin::utils {
namespace {

TEST(Utf8, ValidityAndRepair) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  // The count depends on how far a sequence could have been valid: E6 BC is a proper start, so it
  // gives one replacement, while C0 can start nothing and AF cannot stand alone, which gives two.
  const std::vector<Case> cases = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xE6\xBC\xA2 \xF0\x9F\x98\x80"},
      {"caf\xE9", false, "caf" + R},
      {"\xC0\xAF", false, R + R},                 // overlong
      {"\xED\xA0\x80", false, R + R + R},         // surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R}, // past U+10FFFF
      {"\xE6\xBC", false, R},                     // cut short: one replacement
      {"\xE6\xBC" "a", false, R + "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.repaired) << c.bytes;
  }
}

TEST(Utf8, ValidityAndLossyForm) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";
  // The literal with FF is split because a hex escape takes in as many hex digits as follow, and b
  // is one.
  const Case cases[] = {
      {"plain", true, "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false, "a" + r + "b"},
      {"\xC0\xAF", false, r + r},                  // overlong
      {"\xED\xA0\x80", false, r + r + r},          // surrogate
      {"x\xE2\x82", false, "x" + r},               // cut short: one replacement
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

}  // namespace
}  // namespace tavrin::utils
