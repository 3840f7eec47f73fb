/*
 * Checks process_is_alive against real processes: this one, and forked children that are running,
 * ended and reaped, or ended and not yet reaped. The children leave by _exit, so that they do not
 * run the test program's exit handlers, and the parent waits for them so that no zombie is left
 * for later tests.
 */
#include "platform/process_liveness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::platform {
namespace {

TEST(ProcessIsAlive, NonPositiveIdsAreNeverAlive) {
  for (std::int32_t pid : {0, -1, -4242, INT32_MIN}) EXPECT_FALSE(process_is_alive(pid)) << pid;
}

TEST(ProcessIsAlive, OwnProcessIsAlive) {
  EXPECT_TRUE(process_is_alive(::getpid()));
}

TEST(ProcessIsAlive, ReapedChildIsGone) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  int status = 0;
  // The child must be reaped before the check: until then it would be a zombie, which is another
  // test's case.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(process_is_alive(child));
}

// Reads the state letter without the code under test; 0 when the line is missing or too short.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  auto p = line.rfind(')');
  return p == std::string::npos || p + 2 >= line.size() ? 0 : line[p + 2];
}

TEST(ProcessIsAlive, ZombieCountsAsGone) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(3);
  // Waits for the exit but leaves the child unreaped: a zombie.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  // Shows that the child still has its /proc entry, so the next check meets a zombie and not a
  // missing process.
  ASSERT_EQ(state_of(child), 'Z');
  EXPECT_FALSE(process_is_alive(child));
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST(ProcessIsAlive, RunningChildIsAlive) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_TRUE(process_is_alive(child));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

// Another user's process may not be signalled (EPERM) but still exists.
TEST(ProcessIsAlive, OtherUsersProcessIsAlive) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root may signal any process, so a run as root first becomes another user. Exit code 2 tells
    // a failed setuid from a wrong answer, which is 1.
    if (::getuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    ::_exit(process_is_alive(1) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tavrin::platform
