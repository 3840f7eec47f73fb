#include "decisions/other_editions/naf_draw/svg_text.h"

#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <limits>

namespace tavrin::decisions {
namespace {

TEST(SvgNum, TwoDecimalsTrimmedWithTiesToEven) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.125, "0.12"},                 // exactly halfway: the even digit
      {0.375, "0.38"},  {1.005, "1"},  // the float lies just below 1.005
      {-0.001, "0"},                   // never "-0"
      {-0.004, "0"},    {0.004, "0"},      {-0.0, "0"},
      {250.0, "250"},  // zeros before the point stay
      {100.0, "100"},   {0.5, "0.5"},      {12.5, "12.5"},
      {-490.0, "-490"}, {-3.456, "-3.46"}, {1e21, "1000000000000000000000"},  // never an exponent
  };
  for (const auto& c : cases) EXPECT_EQ(svg_num(c.value), c.text) << c.value;
}

TEST(SvgNum, NotANumberAndInfinities) {
  EXPECT_EQ(svg_num(std::nan("")), "NaN");
  EXPECT_EQ(svg_num(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(svg_num(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(XmlEscape, EscapesMarkupOnceAndKeepsTheApostrophe) {
  EXPECT_EQ(xml_escape(R"(a<b & "c")"), "a&lt;b &amp; &quot;c&quot;");
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape("x > y"), "x &gt; y");
  EXPECT_EQ(xml_escape("Anna's"), "Anna's");
  EXPECT_EQ(xml_escape("Été · 東京"), "Été · 東京");
}

TEST(XmlEscape, DropsControlsThatXmlForbidsAndKeepsTabAndLineBreaks) {
  EXPECT_EQ(xml_escape(std::string("a\x01"
                                   "b\x1f"
                                   "c\x7f",
                                   6)),
            "abc\x7f");
  EXPECT_EQ(xml_escape(std::string("n\0ul", 4)), "nul");
  EXPECT_EQ(xml_escape("a\tb\nc\rd"), "a\tb\nc\rd");
}

TEST(XmlEscape, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\xff"
       "b",
       "a\uFFFD"
       "b"},               // a byte no sequence starts with
      {"\xc3", "\uFFFD"},  // cut at the end
      {"\xe6\x9d"
       "x",
       "\uFFFD"
       "x"},                                   // cut before an ASCII letter: one mark
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // an overlong form
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"<\xfe>", "&lt;\uFFFD&gt;"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // well-formed stays
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(xml_escape(in), want) << in;
}

}  // namespace
}  // namespace tavrin::decisions
