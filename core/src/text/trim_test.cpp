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

TEST(Trim, NonEmptyTrimmedIsNoneForBlankText) {
  EXPECT_EQ(non_empty_trimmed("  "), std::nullopt);
  EXPECT_EQ(non_empty_trimmed("\xc2\xa0\n"), std::nullopt);  // no-break space is blank too
  EXPECT_EQ(non_empty_trimmed(" a "), "a");
}

TEST(Trim, AsciiWhiteSpaceAndNamedBytes) {
  // Every ASCII white space byte goes; no-break space and a NUL stay.
  EXPECT_EQ(trim_ascii(" \t\n\v\f\ra b\r\n"), "a b");
  EXPECT_EQ(trim_ascii("\xc2\xa0x "), "\xc2\xa0x");
  EXPECT_EQ(trim_ascii(std::string_view(" \0 ", 3)), std::string_view("\0", 1));
  EXPECT_EQ(trim_ascii(" \t "), "");
  EXPECT_EQ(trim_ascii_end(" a \n"), " a");
  for (char c = 1; c < 127; ++c)
    EXPECT_EQ(is_ascii_white_space(c), kAsciiWhiteSpace.find(c) != std::string_view::npos) << int(c);

  struct Case {
    const char* in;
    const char* chars;
    const char* both;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"", " \t", "", "", ""},
      {" \t", " \t", "", "", ""},
      {"\t a\r b \r", " \t\r", "a\r b", "a\r b \r", "\t a\r b"},
      {"--name--", "-", "name", "name--", "--name"},
      {" x ", "", " x ", " x ", " x "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_chars(c.in, c.chars), c.both) << c.in;
    EXPECT_EQ(trim_chars_start(c.in, c.chars), c.start) << c.in;
    EXPECT_EQ(trim_chars_end(c.in, c.chars), c.end) << c.in;
  }
  // A leading '\r' is no line end and stays.
  EXPECT_EQ(trim_line_blanks("\t key: value \r"), "key: value");
  EXPECT_EQ(trim_line_blanks("\r x\t\r\r"), "\r x");
}

}  // namespace
}  // namespace tavrin::text
