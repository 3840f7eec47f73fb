#include "text/case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::text {
namespace {

TEST(Case, FullMappings) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Hello World", "hello world", "HELLO WORLD"},
      {"stra\xc3\x9f"
       "e",
       "stra\xc3\x9f"
       "e",
       "STRASSE"},                                                 // ß
      {"\xc4\xb0stanbul", "i\xcc\x87stanbul", "\xc4\xb0STANBUL"},  // İ lower-cases to i + dot
      {"I", "i", "I"},                                             // no Turkish dotless i
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82",
       "\xce\x9f\xce\x94\xce\x9f\xce\xa3"},    // ΟΔΟΣ, final sigma
      {"\xef\xac\x81", "\xef\xac\x81", "FI"},  // ﬁ ligature
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
  }
}

// Folding (what compares names without case) and NTFS's upper-casing part where a character has
// no fold of its own or upper-cases into another one's.
TEST(Case, FoldingAndSimpleUpperCase) {
  struct Case {
    std::string_view in;
    std::string_view folded;
    std::string_view upper_simple;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Stra\xc3\x9f"
       "e",
       "strasse",
       "STRA\xc3\x9f"
       "E"},                                   // ß folds to ss, upper-cases to itself
      {"\xc4\xb1", "\xc4\xb1", "I"},           // ı: no fold, NTFS takes it for I
      {"\xc5\xbf", "s", "S"},                  // ſ
      {"\xe2\x84\xaa", "k", "\xe2\x84\xaa"},   // the Kelvin sign
      {"\xc4\xb0", "i\xcc\x87", "\xc4\xb0"},   // İ
      {"\xef\xac\x85", "st", "\xef\xac\x85"},  // ﬅ
      {"\xcf\x82", "\xcf\x83", "\xce\xa3"},    // ς
      {"A\xff.", "a\xff.", "A\xff."},          // an ill-formed byte passes through
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold_case(c.in), c.folded) << c.in;
    EXPECT_EQ(to_upper_simple(c.in), c.upper_simple) << c.in;
  }
}

TEST(Case, AsciiMappingsLeaveOtherBytesAlone) {
  struct Case {
    std::string_view in;
    std::string_view lower;
    std::string_view upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Mp3-@[`{Z", "mp3-@[`{z", "MP3-@[`{Z"},  // the bytes beside the letters stay
      {"\xc3\x89t\xc3\xa9 I", "\xc3\x89t\xc3\xa9 i", "\xc3\x89T\xc3\xa9 I"},  // Été: only ASCII moves
      {std::string_view("A\0b", 3), std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(ascii_upper(c.in), c.upper) << c.in;
  }
  static_assert(ascii_lower('Q') == 'q' && ascii_lower('@') == '@' && ascii_lower('[') == '[');
  EXPECT_EQ(ascii_lower('\xc3'), '\xc3');
  EXPECT_TRUE(ascii_equal_ignoring_case("Savings LEDGER", "savings ledger"));
  EXPECT_FALSE(ascii_equal_ignoring_case("\xc3\x89", "\xc3\xa9")) << "only ASCII letters fold";
  EXPECT_FALSE(ascii_equal_ignoring_case("ab", "abc"));
  EXPECT_FALSE(ascii_equal_ignoring_case("[", "{")) << "no bit tricks on punctuation";
}

TEST(Case, OrderingIgnoresCaseAndStaysStable) {
  EXPECT_EQ(compare_ignoring_case("Alpha", "alpha"), std::strong_ordering::equal);
  // Lower-casing is not case folding: "ß" stays "ß", which sorts after "ss".
  EXPECT_EQ(compare_ignoring_case("STRASSE",
                                  "stra\xc3\x9f"
                                  "e"),
            std::strong_ordering::less);
  EXPECT_EQ(compare_ignoring_case("b", "A"), std::strong_ordering::greater);
  EXPECT_EQ(compare_ignoring_case("\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89"),
            std::strong_ordering::equal);  // Été
  // Byte order of the lower-cased UTF-8: "z" (0x7a) before "é" (0xc3 0xa9).
  EXPECT_EQ(compare_ignoring_case("Z", "\xc3\x89"), std::strong_ordering::less);

  std::vector<std::string> names = {"Beta", "alpha", "Alpha", "beta"};
  std::stable_sort(names.begin(), names.end(), LessIgnoringCase{});
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Alpha", "Beta", "beta"}));
}

}  // namespace
}  // namespace tavrin::text
