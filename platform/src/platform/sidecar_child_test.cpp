/*
 * Runs real /bin/sh children through SidecarChild and checks what they inherit, where their output
 * goes and how they end. Scripts report their own state on standard output, which read_all or a
 * LineReader collects. Where a process must be seen to die without being reaped by the test, a
 * pidfd is polled instead.
 */
#include "platform/sidecar_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/line_reader.h"

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

// Reads the child's whole standard output (up to 30 s).
std::string read_all(int fd) {
  LineReader reader(fd);
  std::string all, line;
  auto until = std::chrono::steady_clock::now() + 30s;
  while (reader.read_line(line, until) == LineReader::Status::line) all += line;
  return all;
}

// The "sh" after the script becomes $0 and "a b" becomes $1, its space showing that arguments are
// not split again. Field 5 of /proc/<pid>/stat is the process group, which must equal the child's
// pid.
TEST(SidecarChild, RunsWithArgumentsEnvironmentAndOwnGroup) {
  ::setenv("SIDECAR_KEPT", "kept", 1);
  auto child = SidecarChild::start(
      {"/bin/sh",
       {"-c", "echo \"$1|$SIDECAR_KEPT|$SIDECAR_SET\"; echo oops >&2; cut -d' ' -f5 /proc/$$/stat", "sh",
        "a b"},
       {{"SIDECAR_SET", "set"}}});
  ASSERT_TRUE(child.has_value()) << child.error().to_string();
  const std::string out = read_all(child->take_stdout());
  EXPECT_EQ(child->take_stdout(), -1);  // handed over once
  EXPECT_TRUE(out.starts_with("a b|kept|set\n")) << out;
  EXPECT_EQ(std::stoi(out.substr(out.find('\n') + 1)), child->pid());  // leads its own group
  EXPECT_EQ(read_all(child->take_stderr()), "oops\n");
}

TEST(SidecarChild, HoldsOnlyItsStandardStreams) {
  int stray = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  // Numbers 0-2 are kept in the child, so a stray descriptor proves something only from 3 up.
  ASSERT_GE(stray, 3);
  // $$ is the shell, so ls lists the shell's descriptors and not its own. The trailing `true`
  // keeps the shell from replacing itself with ls, whose open directory would then show up too.
  auto child = SidecarChild::start({"/bin/sh", {"-c", "ls /proc/$$/fd; true"}, {}});
  ::close(stray);
  ASSERT_TRUE(child.has_value()) << child.error().to_string();
  EXPECT_EQ(read_all(child->take_stdout()), "0\n1\n2\n");
}

TEST(SidecarChild, OutputToAFileAppendsBothStreams) {
  char path[] = "/tmp/sidecar-log-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  // The child's streams share this open file and its offset, so their output lands after these 7
  // bytes.
  ASSERT_EQ(::write(fd, "before\n", 7), 7);
  SidecarSpec spec{"/bin/sh", {"-c", "echo out; echo err >&2"}, {}};
  spec.output_fd = fd;
  auto child = SidecarChild::start(spec);
  ASSERT_TRUE(child.has_value()) << child.error().to_string();
  EXPECT_EQ(child->take_stdout(), -1);
  EXPECT_EQ(child->take_stderr(), -1);
  while (child->running()) ::poll(nullptr, 0, 10);  // waits for the child's own end
  ::lseek(fd, 0, SEEK_SET);
  char buf[64] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  ::unlink(path);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "before\nout\nerr\n");
}

TEST(SidecarChild, KillEndsTheWholeGroup) {
  // The background sleep stays in the shell's group and its pid is printed, which gives the test a
  // grandchild to watch.
  auto child = SidecarChild::start({"/bin/sh", {"-c", "sleep 300 & echo $!; wait"}, {}});
  ASSERT_TRUE(child.has_value()) << child.error().to_string();
  LineReader out(child->take_stdout());
  std::string line;
  ASSERT_EQ(out.read_line(line, std::chrono::steady_clock::now() + 30s), LineReader::Status::line);
  int grandchild = std::stoi(line);
  // Opened while the sleep still runs, the pidfd keeps naming that process even if its number is
  // reused. It polls readable once the process has ended, and works for a process that is not our
  // child.
  int exited = static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0));
  ASSERT_GE(exited, 0);
  EXPECT_TRUE(child->running());
  child->kill_and_wait();
  EXPECT_FALSE(child->running());
  pollfd pfd{exited, POLLIN, 0};
  EXPECT_EQ(::poll(&pfd, 1, 30'000), 1);
  ::close(exited);
  child->kill_and_wait();  // a second stop is harmless
}

TEST(SidecarChild, EndedChildAndFailedStart) {
  auto child = SidecarChild::start({"/bin/sh", {"-c", "exit 0"}, {}});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(read_all(child->take_stdout()), "");  // the end of output: the child is ending
  child->kill_and_wait();
  EXPECT_FALSE(child->running());
  // Signal 0 only probes: it would still succeed for a zombie, so ESRCH shows that the child was
  // waited for.
  EXPECT_TRUE(::kill(child->pid(), 0) != 0 && errno == ESRCH);  // reaped, not a zombie

  auto missing = SidecarChild::start({"/no/such/program", {}, {}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "No such file or directory");
}

TEST(SidecarChild, GroupHandleKillsOnClose) {
  auto child = SidecarChild::start({"/bin/sh", {"-c", "sleep 300"}, {}});
  ASSERT_TRUE(child.has_value());
  {
    auto job = child->group_kill_on_close();
    ASSERT_TRUE(job.has_value()) << job.error().to_string();
    EXPECT_TRUE(child->running());
  }
  // The closed handle only sent the signal and nothing has reaped the child, so its pid still
  // names it even if it is already dead.
  int exited = static_cast<int>(::syscall(SYS_pidfd_open, child->pid(), 0));
  ASSERT_GE(exited, 0);
  pollfd pfd{exited, POLLIN, 0};
  EXPECT_EQ(::poll(&pfd, 1, 30'000), 1);
  ::close(exited);
}

}  // namespace
}  // namespace tavrin::platform
