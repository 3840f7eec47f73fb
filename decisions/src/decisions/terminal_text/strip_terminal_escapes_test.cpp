#include "decisions/terminal_text/strip_terminal_escapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::decisions {
namespace {

// "\x1b" is ESC and "\a" is BEL; adjacent literals keep a following hex digit out of the escape.
struct Case {
  std::string in;
  std::string out;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(strip_terminal_escapes(c.in), c.out) << "input: " << ::testing::PrintToString(c.in);
}

TEST(StripTerminalEscapesTest, ColoursVanishAndCursorForwardBecomesSpaces) {
  expect_cases({
      {"a\x1b[31mb\x1b[0m", "ab"},
      {"x\x1b[5Cy", "x     y"},
      {"x\x1b[Cy", "x y"},
      {"x\x1b[0Cy", "x y"},
      {"x\x1b[999Cy", "x" + std::string(200, ' ') + "y"},
      {"x\x1b[200Cy", "x" + std::string(200, ' ') + "y"},
      {"x\x1b[1;2Cy", "x y"},
      {"x\x1b[+3Cy", "x   y"},
      {"x\x1b[-3Cy", "x y"},
      {"x\x1b[+Cy", "x y"},
      {"x\x1b[-Cy", "x y"},
      {"x\x1b[++3Cy", "x y"},
      {"x\x1b[3 Cy", "x y"},
      // Too large for 64 bits is not a number, so one column, not the cap.
      {"x\x1b[99999999999999999999Cy", "x y"},
      {"x\x1b[18446744073709551615Cy", "x" + std::string(200, ' ') + "y"},
  });
}

TEST(StripTerminalEscapesTest, LineMovesBecomeLineFeedsAndColumnMovesASpace) {
  std::vector<Case> cases;
  for (const char* final : {"H", "A", "B", "E", "F", "d", "f"})
    cases.push_back({std::string("a\x1b[2;1") + final + "b", "a\nb"});
  cases.push_back({"a\x1b[12Gb", "a b"});
  cases.push_back({"a\x1b[?25lb\x1b[2Kc\x1b[?1049hd", "abcd"});  // other finals write nothing
  expect_cases(cases);
}

TEST(StripTerminalEscapesTest, OperatingSystemCommandsAreSkipped) {
  expect_cases({
      {"\x1b]0;title\arest", "rest"},
      {"\x1b]0;title\x1b\\rest", "rest"},
      {"\x1b]0;ti\x1bxtle\az", "z"},
      {"\x1b]0;ti\x1b\ax", "x"},      // BEL right after a lone ESC still ends it
      {"\x1b]0;ti\x1b\x1b\\x", "x"},  // the second ESC starts a new check
      {"a\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\b", "alinkb"},
  });
}

TEST(StripTerminalEscapesTest, UnfinishedSequencesDropEverythingFromTheirEsc) {
  expect_cases({
      {"abc\x1b", "abc"},
      {"abc\x1b[12", "abc"},
      {"abc\x1b[", "abc"},
      {"abc\x1b]0;title", "abc"},
      {"abc\x1b]0;title\x1b", "abc"},
      {"\x1b", ""},
  });
}

TEST(StripTerminalEscapesTest, OtherEscPairsLoseTheirOneCharacter) {
  expect_cases({
      {"\x1b=abc", "abc"},
      {"\x1b(B", ""},  // intermediates and their final go whole
      {"x=1\x1b(Bend\x1b[m", "x=1end"},
      {"a\x1b(0qq\x1b(Bb", "aqqb"},
      {"a\x1b#8b\x1b%Gc\x1b ( Fd", "abcd"},
      {"a\x1b(\nb", "a\nb"},       // no final: only the ESC and "(" go
      {"abc\x1b(", "abc"},         // unfinished at the end
      {"a\x1b\x1b[1mb", "a[1mb"},  // ESC ESC is a pair; the "[1m" after it is text
      {"a\x1b\xc3\xa5"
       "b",
       "ab"},  // the whole "å" goes with its ESC
      {"a\x1b\xff"
       "b",
       "ab"},  // a stray byte counts as one character
  });
}

TEST(StripTerminalEscapesTest, TextWithoutEscComesBackUnchanged) {
  expect_cases({
      {"", ""},
      {"line one\r\nline two\a\tand åäö, 日本語, 🙂\r\n",
       "line one\r\nline two\a\tand åäö, 日本語, 🙂\r\n"},
      {"bad \xff\xfe bytes \xc3 kept \xe2\x82", "bad \xff\xfe bytes \xc3 kept \xe2\x82"},
      {"a\x1b[1m\xff\x1b[0mb",
       "a\xff"
       "b"},
  });
}

}  // namespace
}  // namespace tavrin::decisions
