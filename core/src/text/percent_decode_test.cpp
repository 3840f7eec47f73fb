#include "text/percent_decode.h"

#include <gtest/gtest.h>

namespace tavrin::text {
namespace {

TEST(PercentDecode, EscapesBytesAndRepairsTheText) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"%41", "A"},
      {"my%20pic.PNG", "my pic.PNG"},
      {"%c3%A9t%C3%a9", "\xC3\xA9t\xC3\xA9"},
      {"100%", "100%"},         // a lone percent sign at the end
      {"a%4", "a%4"},           // one digit before the end
      {"%zz", "%zz"},           // not hexadecimal
      {"%%41", "%A"},           // the first "%" is kept, the second escapes
      {"%E9", "\xEF\xBF\xBD"},  // a lone byte that is not UTF-8 on its own
      {"caf%E9!", "caf\xEF\xBF\xBD!"},
      {"a+b", "a+b"},
      {"%2B", "+"},
      {"%00x", std::string("\0x", 2)},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(PercentDecode, FormEncodingAndRawBytes) {
  EXPECT_EQ(percent_decode_bytes("a+b%2B", true), "a b+");
  EXPECT_EQ(percent_decode_bytes("a+b", false), "a+b");
  EXPECT_EQ(percent_decode_bytes("%E9", false), "\xE9");
}

}  // namespace
}  // namespace tavrin::text
