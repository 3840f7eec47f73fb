/*
 * Checks both normal forms of each input: the composed and decomposed spellings of one word must
 * give the same pair of results, and the ligature must come through both unchanged.
 */
#include "text/normal_form.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tavrin::text {
namespace {

TEST(NormalForm, ComposesAndDecomposes) {
  struct Case {
    std::string_view in, nfc, nfd;
  };
  const Case cases[] = {
      {"", "", ""},
      {"plain", "plain", "plain"},
      {"Caf\xc3\xa9", "Caf\xc3\xa9", "Cafe\xcc\x81"},
      {"Cafe\xcc\x81", "Caf\xc3\xa9", "Cafe\xcc\x81"},
      {"\xe2\x84\xab", "\xc3\x85", "A\xcc\x8a"},         // the Angstrom sign is Å
      {"\xef\xac\x81", "\xef\xac\x81", "\xef\xac\x81"},  // no compatibility mapping: ﬁ stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_nfc(c.in), c.nfc) << c.in;
    EXPECT_EQ(to_nfd(c.in), c.nfd) << c.in;
  }
}

}  // namespace
}  // namespace tavrin::text
