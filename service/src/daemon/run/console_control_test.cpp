#include "daemon/run/console_control.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/signal_set.hpp>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include "base/log_capture.h"
#include "daemon/run/run_test_support.h"
#include "integrations/agents/review_notes.h"
#include "integrations/agents/sweeper/session_sweeper.h"
#include "integrations/agents/tmux_program.h"
#include "services/round_take/take_move.h"
#include "utils/async/blocking_bridge.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace tavrin::daemon {
namespace {

TEST(IdleClockTest, CountsIdleChecksAndStartsAgainOnActivity) {
  struct Case {
    std::uint64_t requested;
    std::vector<bool> busy;  // one entry per check
    int stops_at;            // index of the check that stops, -1 for none
  } cases[] = {
      {60, std::vector<bool>(12, false), 11},  // 12 checks of 5 s reach 60 s
      {0, {false}, 0},                         // 0 counts as 1 s: the first check
      {5, {false}, 0},
      {10, {false, true, false, false}, 3},  // activity resets the count
      {60, std::vector<bool>(11, false), -1},
  };
  for (const auto& c : cases) {
    IdleClock clock(c.requested, 5000ms);
    int stopped = -1;
    for (std::size_t i = 0; i < c.busy.size() && stopped < 0; ++i)
      if (clock.check(c.busy[i])) stopped = static_cast<int>(i);
    EXPECT_EQ(stopped, c.stops_at) << "requested " << c.requested;
  }
}

TEST(ConsoleEventNameTest, NamesTheStopSignals) {
  EXPECT_EQ(console_event_name(SIGINT), "CTRL_C");
  EXPECT_EQ(console_event_name(SIGHUP), "CTRL_CLOSE");
  EXPECT_EQ(console_event_name(SIGTERM), "CTRL_SHUTDOWN");
  EXPECT_EQ(console_event_name(SIGUSR1), "");
}

class StopTest : public test_support::DaemonTaskTest {
 protected:
  // A stop ends the process's agent threads and takes for good; the cases after this one in
  // the program start services of their own, so what it stopped may start again. The stop's
  // own work on the blocking pool is over first.
  void TearDown() override {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (utils::blocking_work_in_flight() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    services::round_take::resume_takes();
    integrations::agents::resume_session_sweeper();
    integrations::agents::resume_delayed_reaps();
    integrations::agents::resume_review_note_deliveries();
  }

  // Actions that record the stop instead of ending the test process.
  StopActions recording_actions() {
    return StopActions{[this] { removed_ = true; },
                       [this](int code) {
                         removed_before_end_ = removed_.load();
                         ended_.set_value(code);
                       }};
  }
  bool ended_within(std::chrono::milliseconds limit) {
    return ended_future_.wait_for(limit) == std::future_status::ready;
  }

  std::atomic<bool> removed_{false};
  std::atomic<bool> removed_before_end_{false};
  std::promise<int> ended_;
  std::future<int> ended_future_ = ended_.get_future();
};

TEST_F(StopTest, IdleShutdownWaitsWhileAnEventStreamListens) {
  auto receiver = daemon::subscribe_daemon_events(*state_);
  asio::co_spawn(rt_.io(), run_idle_shutdown(state_, 0, recording_actions(), 10ms), asio::detached);
  EXPECT_FALSE(ended_within(300ms));
  { auto gone = std::move(receiver); }
  ASSERT_TRUE(ended_within(10s));
  EXPECT_EQ(ended_future_.get(), 0);
  EXPECT_TRUE(state_->shutting_down.load());
  EXPECT_TRUE(removed_before_end_.load());
}

TEST_F(StopTest, QueuedOrRunningGpuWorkKeepsTheServiceBusy) {
  EXPECT_FALSE(service_busy(*state_));  // no scheduler yet
  auto scheduler = workers::gpu_scheduler_new();
  utils::block_on(rt_, state_->gpu_scheduler.set(scheduler));
  EXPECT_FALSE(service_busy(*state_));
  utils::block_on(rt_, workers::gpu_scheduler_enqueue(*scheduler, "/r/a.md", workers::GpuWorkType::vlm,
                                                      workers::GpuPriority::low, "m", std::nullopt));
  EXPECT_TRUE(service_busy(*state_));
  ASSERT_TRUE(utils::block_on(rt_, workers::gpu_scheduler_take_next(*scheduler)));
  EXPECT_TRUE(service_busy(*state_));  // running
  utils::block_on(rt_, workers::gpu_scheduler_finish_current(*scheduler));
  EXPECT_FALSE(service_busy(*state_));
}

TEST_F(StopTest, IdleShutdownEndsQuietlyWhenAnotherStopIsUnderWay) {
  state_->shutting_down = true;
  auto done =
      asio::co_spawn(rt_.io(), run_idle_shutdown(state_, 0, recording_actions(), 10ms), asio::use_future);
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(ended_within(0ms));
  EXPECT_FALSE(removed_.load());
}

TEST_F(StopTest, StopGivesRunningBlockingWorkItsGrace) {
  std::atomic<bool> job_done{false};
  bool done_at_end = false;
  std::promise<void> stopped, job_started, stop_began;
  // The job runs until the stop has begun (the port file goes first), then ends: the process
  // must not end before it does.
  StopActions actions{[&] { stop_began.set_value(); },
                      [&](int) {
                        done_at_end = job_done.load();
                        stopped.set_value();
                      }};
  asio::co_spawn(
      rt_.io(),
      [&]() -> asio::awaitable<void> {
        co_await utils::spawn_blocking_and_wait([&]() -> Result<> {
          job_started.set_value();
          stop_began.get_future().wait();
          job_done = true;
          return {};
        });
      },
      asio::detached);
  ASSERT_EQ(job_started.get_future().wait_for(10s), std::future_status::ready);
  ASSERT_GT(utils::blocking_work_in_flight(), 0u);
  asio::co_spawn(rt_.io(), run_idle_shutdown(state_, 0, actions, 10ms), asio::detached);
  ASSERT_EQ(stopped.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(done_at_end) << "the process ended while the blocking job still ran";
}

TEST_F(StopTest, StopSignalSetsTheFlagRemovesThePortFileAndEnds) {
  // Keeps the test process alive should the signal come before the handler listens.
  asio::signal_set guard(rt_.io(), SIGTERM);
  guard.async_wait([](auto, int) {});
  log::LogCapture logs;
  asio::co_spawn(rt_.io(), run_console_control_handler(state_, recording_actions()), asio::detached);
  for (int i = 0; i < 100 && !ended_within(100ms); ++i) std::raise(SIGTERM);
  ASSERT_TRUE(ended_within(10s));
  EXPECT_EQ(ended_future_.get(), 0);
  EXPECT_TRUE(state_->shutting_down.load());
  EXPECT_TRUE(removed_before_end_.load());
  EXPECT_TRUE(logs.contains("signal=CTRL_SHUTDOWN graceful=true")) << ::testing::PrintToString(logs.lines());
  guard.cancel();
}

}  // namespace
}  // namespace tavrin::daemon
