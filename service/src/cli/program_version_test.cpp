/*
 * Sets the process-wide version text twice and checks the parts after each, so the fallbacks must
 * also replace the values of the earlier text.
 */
#include "cli/program_version.h"

#include <gtest/gtest.h>

namespace tavrin::cli {
namespace {

TEST(ProgramVersionTest, SplitsTheVersionText) {
  set_program_version("0.2.2 (1a2b3c4d5 HEAD)");
  EXPECT_EQ(program_package_version(), "0.2.2");
  EXPECT_EQ(program_commit(), "1a2b3c4d5");
  EXPECT_EQ(program_branch(), "HEAD");
  set_program_version("0.2.2");
  EXPECT_EQ(program_commit(), "000000000");
  EXPECT_EQ(program_branch(), "unknown");
}

}  // namespace
}  // namespace tavrin::cli
