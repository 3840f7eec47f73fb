#include "base/error.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

Result<int> parse_port(bool ok) {
  if (!ok) return fail("invalid digit found in string");
  return 8080;
}

Result<int> load_port(bool ok) { return with_context(parse_port(ok), "Failed to read port file"); }

TEST(ErrorTest, ChainPrintsOutermostFirstJoinedByColon) {
  auto r = load_port(false);
  ASSERT_FALSE(r.has_value());
  r.error().context("Failed to find running daemon");
  EXPECT_EQ(r.error().to_string(),
            "Failed to find running daemon: Failed to read port file: invalid digit found in string");
  EXPECT_EQ(r.error().outermost(), "Failed to find running daemon");
  EXPECT_EQ(r.error().root_cause(), "invalid digit found in string");
}

TEST(ErrorTest, SuccessPassesThroughContext) {
  auto r = load_port(true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 8080);
}

TEST(ErrorTest, EmptyChainPrintsNothing) {
  Error e;
  EXPECT_EQ(e.to_string(), "");
  EXPECT_EQ(e.outermost(), "");
}

}  // namespace
}  // namespace tavrin
