#include "utils/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::utils {
namespace {

// Python 3.11 hashes bytes with SipHash-1-3; with PYTHONHASHSEED=0 its keys are zero, so
// `hash(b) & (2**64 - 1)` gives these values.
TEST(SipHash13, MatchesTheReferenceWithZeroKeysInAnyPieces) {
  struct Case {
    std::string bytes;
    std::uint64_t hash;
  };
  const Case cases[] = {{"a", 4644417185603328019ull},
                        {"abcdefgh", 4574395652268504554ull},
                        {"hello world, 16+", 3461322756807012804ull},
                        {std::string("/tmp/x\xff\x02\0\0\0\0\0\0\0\0", 16), 6301007653826911245ull}};
  for (const Case& c : cases) {
    SipHash13 whole;
    whole.update(c.bytes);
    EXPECT_EQ(whole.finish(), c.hash) << c.bytes;
    SipHash13 pieces;
    for (char ch : c.bytes) pieces.update(std::string_view(&ch, 1));
    EXPECT_EQ(pieces.finish(), c.hash) << c.bytes;
  }
}

}  // namespace
}  // namespace tavrin::utils
