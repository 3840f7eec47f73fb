#include "platform/child_reaper.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>

namespace tavrin::platform {
namespace {

// A child that ends when its parent closes the write end of its gate, whose read end it keeps
// (and no other descriptor, so it holds no other child's gate open).
pid_t child_waiting_on(int gate_read) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (gate_read > 3) ::close_range(3, static_cast<unsigned>(gate_read) - 1, 0);
    ::close_range(static_cast<unsigned>(gate_read) + 1, ~0U, 0);
    char c = 0;
    while (::read(gate_read, &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  return pid;
}

TEST(ChildReaper, ReapsChildrenWhenTheyEndInWhateverOrder) {
  int first_gate[2], second_gate[2];
  ASSERT_EQ(::pipe(first_gate), 0);
  ASSERT_EQ(::pipe(second_gate), 0);
  const pid_t first = child_waiting_on(first_gate[0]);
  const pid_t second = child_waiting_on(second_gate[0]);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  std::promise<void> first_gone, second_gone;
  reap_when_done(first, [&] { first_gone.set_value(); });
  reap_when_done(second, [&] { second_gone.set_value(); });

  // The later child ends first; the reaper takes each as it goes.
  ::close(second_gate[1]);
  second_gone.get_future().wait();
  EXPECT_EQ(::kill(first, 0), 0) << "the first child still runs";
  ::close(first_gate[1]);
  first_gone.get_future().wait();
  // Neither is left for anyone to wait for: no zombie remains.
  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), -1);
  EXPECT_EQ(::waitpid(second, nullptr, WNOHANG), -1);
  for (int fd : {first_gate[0], second_gate[0]}) ::close(fd);
}

TEST(ChildReaper, AChildThatEndedBeforeItWasHandedOverIsReapedToo) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ASSERT_GT(pid, 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
  std::promise<void> gone;
  reap_when_done(pid, [&] { gone.set_value(); });
  gone.get_future().wait();
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace tavrin::platform
