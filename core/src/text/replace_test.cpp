#include "text/replace.h"

#include <gtest/gtest.h>

namespace tavrin::text {
namespace {

TEST(ReplaceAllTest, EveryOccurrenceOnce) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
  };
  const Case cases[] = {
      {"****", "**", "", ""},       {"a&amp;amp;b", "&amp;", "&", "a&amp;b"},
      {"aaa", "a", "aa", "aaaaaa"}, {"none", "x", "y", "none"},
      {"", "x", "y", ""},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    replace_all(s, c.from, c.to);
    EXPECT_EQ(s, c.result) << c.text;
  }
}

}  // namespace
}  // namespace tavrin::text
