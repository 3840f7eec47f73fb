#include "services/shell_command.h"

#include <gtest/gtest.h>

namespace tavrin::services {
namespace {

ShellCommandRequest sh(std::string script) {
  ShellCommandRequest r;
  r.argv = {"/bin/sh", "-c", std::move(script)};
  r.working_dir = "/tmp";
  return r;
}

TEST(ShellCommand, ReturnsStatusAndOutputsUnchanged) {
  auto r = run_shell_command_blocking(sh("pwd; printf '\\377 x' >&2; cat; exit 1"));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(r->exit_status, 1);
  EXPECT_EQ(r->stdout_bytes, "/tmp\n");
  EXPECT_EQ(r->stderr_bytes, "\xff x");

  auto killed = run_shell_command_blocking(sh("kill -TERM $$"));
  ASSERT_TRUE(killed.has_value());
  EXPECT_EQ(killed->exit_status, 128 + 15);
}

TEST(ShellCommand, StartFailuresAndTimeLimitAreErrors) {
  auto missing = sh("true");
  missing.working_dir = "/no/such/folder";
  auto r = run_shell_command_blocking(missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "No such file or directory");

  auto slow = sh("sleep 30");
  slow.time_limit = std::chrono::milliseconds(1200);
  auto t = run_shell_command_blocking(slow);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().to_string(), "/bin/sh took longer than 1s and was stopped");
}

}  // namespace
}  // namespace tavrin::services
