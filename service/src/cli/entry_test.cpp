/*
 * Pins the printed form of a failure: the context added last comes first, the root cause last, and
 * a bare error stands alone.
 */
#include "cli/entry.h"

#include <gtest/gtest.h>

namespace tavrin::cli {
namespace {

TEST(EntryTest, ErrorLineJoinsTheWholeChain) {
  Error error("disk full");
  error.context("Failed to write port file").context("Failed to start daemon");
  EXPECT_EQ(error_line(error), "Error: Failed to start daemon: Failed to write port file: disk full\n");
  EXPECT_EQ(error_line(Error("No vault configured")), "Error: No vault configured\n");
}

}  // namespace
}  // namespace tavrin::cli
