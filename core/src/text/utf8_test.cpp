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

}  // namespace
}  // namespace tavrin::text
