#include "text/words.h"

#include <gtest/gtest.h>

namespace tavrin::text {
namespace {

TEST(JoinWords, SingleBlanksAndAnEarlyStop) {
  struct Case {
    const char* in;
    std::size_t max;
    const char* out;
  };
  const Case cases[] = {
      {"", 10, ""},
      {" \t\n ", 10, ""},
      {"  one\n\ntwo\t three\xe3\x80\x80"
       "four  ",
       100, "one two three four"},
      {"ab\x80 cd", 100, "ab\x80 cd"},  // a stray byte stays in its word
      {"abcdef", 3, "abcd"},            // one character past the limit tells it is longer
      {"abc def", 3, "abc "},
      {"abc def", 7, "abc def"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_words(c.in, c.max), c.out) << c.in;
}

TEST(ClipWords, CollapsesAndCuts) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"a  b\nc", 5, "a b c"},
      {"abcdefgh", 5, "abcd…"},
      {"abcde", 5, "abcde"},
      {"abc   defgh", 5, "abc…"},  // the cut's trailing space goes
      {"\t x \u00a0", 5, "x"},
      {"éééééé", 5, "éééé…"},
      {"word", 0, "…"},
      {" \n ", 0, ""},
      {"", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_words(c.text, c.max), c.want) << c.text << " / " << c.max;
}

}  // namespace
}  // namespace tavrin::text
