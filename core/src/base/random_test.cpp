#include "base/random.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace tavrin {
namespace {

TEST(RandomUuid, HasVersionAndVariantBitsInBothCases) {
  const std::regex lower("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::regex upper("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string a = random_uuid_v4();
    EXPECT_TRUE(std::regex_match(a, lower)) << a;
    EXPECT_TRUE(std::regex_match(random_uuid_v4(true), upper));
    seen.insert(a);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(RandomUuid, FillsLongerThanOneKernelRead) {
  // getrandom hands out at most 32 MiB per call; a large buffer must still be filled whole.
  std::string buffer((32u << 20) + 4096, '\0');
  ASSERT_TRUE(os_random_bytes(buffer.data(), buffer.size()));
  EXPECT_NE(buffer.find_first_not_of('\0', buffer.size() - 4096), std::string::npos);
}

}  // namespace
}  // namespace tavrin
