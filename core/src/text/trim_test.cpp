#include "text/trim.h"

#include <gtest/gtest.h>

namespace tavrin::text {
namespace {

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    const char* in;
    const char* both;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      // no-break space, ideographic space, line separator, next line (U+0085)
      {"\xc2\xa0x\xe3\x80\x80", "x", "x\xe3\x80\x80", "\xc2\xa0x"},
      {"\xe2\x80\xa8x\xc2\x85", "x", "x\xc2\x85", "\xe2\x80\xa8x"},
      // zero-width space and the byte-order mark are not White_Space
      {"\xe2\x80\x8bx\xef\xbb\xbf", "\xe2\x80\x8bx\xef\xbb\xbf", "\xe2\x80\x8bx\xef\xbb\xbf",
       "\xe2\x80\x8bx\xef\xbb\xbf"},
      // a stray continuation byte is kept
      {" \x80 ", "\x80", "\x80 ", " \x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
}

}  // namespace
}  // namespace tavrin::text
