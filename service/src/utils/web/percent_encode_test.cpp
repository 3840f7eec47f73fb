/*
 * Compares each encoder's output with exact text, including multi-byte UTF-8 and empty input.
 */
#include "utils/web/percent_encode.h"

#include <gtest/gtest.h>

namespace tavrin::utils {
namespace {

TEST(PercentEncodeTest, UnreservedBytesStay) {
  EXPECT_EQ(percent_encode("a b&c"), "a%20b%26c");
  EXPECT_EQ(percent_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode("-._~Az09"), "-._~Az09");
  // The dots stay but both slashes are encoded, so the value remains one path segment.
  EXPECT_EQ(percent_encode("se/../x?y#z"), "se%2F..%2Fx%3Fy%23z");
  EXPECT_EQ(percent_encode(""), "");
  EXPECT_EQ(percent_encode_path("a b/c%d"), "a%20b/c%25d");
  EXPECT_EQ(percent_encode_file_path("C:/a b:c"), "C:/a%20b:c");
}

}  // namespace
}  // namespace tavrin::utils
