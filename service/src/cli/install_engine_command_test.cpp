#include "cli/install_engine_command.h"

#include <gtest/gtest.h>

namespace tavrin::cli {
namespace {

TEST(InstallEngineNpmExit, DecimalHexadecimalOrSignal) {
  EXPECT_EQ(npm_exit_text(243, 0), "exit code: 243");
  // A Windows status such as STATUS_ACCESS_VIOLATION has its highest bit set.
  EXPECT_EQ(npm_exit_text(static_cast<int>(0xC0000005u), 0), "exit code: 0xc0000005");
  EXPECT_EQ(npm_exit_text(std::nullopt, 9), "signal: 9");
}

}  // namespace
}  // namespace tavrin::cli
