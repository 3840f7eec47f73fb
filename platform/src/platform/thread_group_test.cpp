#include "platform/thread_group.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

namespace tavrin::platform {
namespace {

using namespace std::chrono_literals;

TEST(ThreadGroup, StopWakesEveryWaitingThreadAndJoinsThem) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::atomic<int> woken{0};
  std::latch waiting(3);
  {
    ThreadGroup group;
    // A long sleep, a read that never comes and a plain loop on the token: stop ends all three.
    ASSERT_TRUE(group.start([&](std::stop_token stop) {
      waiting.count_down();
      if (!sleep_unless_stopped(stop, 24h)) ++woken;
    }));
    ASSERT_TRUE(group.start([&](std::stop_token stop) {
      waiting.count_down();
      if (!wait_readable(stop, pipe_fds[0])) ++woken;
    }));
    ASSERT_TRUE(group.start([&](std::stop_token stop) {
      waiting.count_down();
      while (!stop.stop_requested()) std::this_thread::yield();
      ++woken;
    }));
    waiting.wait();
    group.stop();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(group.size(), 0u);
    // A stopped group runs nothing more.
    bool ran = false;
    EXPECT_FALSE(group.start([&](std::stop_token) { ran = true; }));
    group.stop();
    EXPECT_FALSE(ran);
    // Until it is resumed: then it runs threads again, and stop ends them as before.
    EXPECT_TRUE(group.resume());
    EXPECT_FALSE(group.resume());
    std::latch resumed(1);
    ASSERT_TRUE(group.start([&](std::stop_token stop) {
      resumed.count_down();
      if (!sleep_unless_stopped(stop, 24h)) ++woken;
    }));
    resumed.wait();
    group.stop();
    EXPECT_EQ(woken.load(), 4);
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(ThreadGroup, TheDestructorStopsAndJoins) {
  std::atomic<bool> ended{false};
  std::latch started(1);
  {
    ThreadGroup group;
    group.start([&](std::stop_token stop) {
      started.count_down();
      sleep_unless_stopped(stop, 24h);
      ended = true;
    });
    started.wait();
  }
  EXPECT_TRUE(ended.load());
}

TEST(ThreadGroup, EndedThreadsAreJoinedAsNewOnesStart) {
  ThreadGroup group;
  constexpr int kStarts = 400;
  for (int i = 0; i < kStarts; ++i) {
    std::promise<void> ran;
    auto done = ran.get_future();
    ASSERT_TRUE(group.start([&ran](std::stop_token) { ran.set_value(); }));
    done.wait();
  }
  // Each start joins those already ended, so a group that never did would hold every one.
  EXPECT_LT(group.size(), static_cast<std::size_t>(kStarts / 2));
}

TEST(WaitReadable, ReadyTimedOutOrStopped) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::stop_source never;
  EXPECT_FALSE(wait_readable(never.get_token(), pipe_fds[0], 5ms));
  ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
  EXPECT_TRUE(wait_readable(never.get_token(), pipe_fds[0], 5ms));
  EXPECT_TRUE(wait_readable(never.get_token(), pipe_fds[0]));

  // Asked to stop first: not ready, even with data waiting.
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(wait_readable(stopped.get_token(), pipe_fds[0]));
  EXPECT_FALSE(sleep_unless_stopped(stopped.get_token(), 24h));
  EXPECT_TRUE(sleep_unless_stopped(never.get_token(), 1ms));

  // A writer that hangs up makes the reader ready (it reads the end of the file).
  char c = 0;
  ASSERT_EQ(::read(pipe_fds[0], &c, 1), 1);
  ::close(pipe_fds[1]);
  EXPECT_TRUE(wait_readable(never.get_token(), pipe_fds[0]));
  ::close(pipe_fds[0]);
}

}  // namespace
}  // namespace tavrin::platform
