/*
 * Runs the worker on a two-thread runtime with small hand-made task groups and checks which end is
 * logged and that a task left behind keeps going. Members a test does not set stay empty, so only
 * the tasks it names take part.
 */
#include "workers/gpu_scheduler_run.h"

#include <gtest/gtest.h>

#include <future>

#include "testing/log_lines.h"
#include "utils/async/block_on.h"
#include "utils/async/notify.h"
#include "utils/async/runtime.h"

namespace tavrin::workers {
namespace {

TEST(RunGpuScheduler, EndsWithTheFirstTaskToEndAndLeavesTheOthersRunning) {
  utils::Runtime rt(2);
  testing::LogLines errors("tavrin::workers::gpu_scheduler", log::Level::error);
  utils::AsyncNotify scanner_may_end, loop_may_go_on;
  std::promise<void> loop_started, loop_went_on;
  std::promise<void> resumed;
  GpuSchedulerTasks tasks;
  tasks.resume_answer_clips = [&]() -> boost::asio::awaitable<void> {
    resumed.set_value();
    co_return;
  };
  tasks.vlm_scanner = [&]() -> boost::asio::awaitable<void> {
    co_await scanner_may_end.notified();  // ends once the dispatch loop runs
  };
  tasks.dispatch_loop = [&]() -> boost::asio::awaitable<void> {
    loop_started.set_value();
    // The scanner cannot end before this, so the group cannot end with the dispatch loop still
    // unstarted.
    scanner_may_end.notify_one();
    co_await loop_may_go_on.notified();
    loop_went_on.set_value();
  };
  utils::block_on(rt, run_gpu_scheduler(std::move(tasks)));
  EXPECT_EQ(resumed.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(errors.lines(), std::vector<std::string>{"VLM scanner exited unexpectedly"});
  // The dispatch loop was not stopped with the group.
  loop_started.get_future().get();
  // Sent only after the group has ended; had the loop been cancelled with it, loop_went_on would
  // never be set.
  loop_may_go_on.notify_one();
  loop_went_on.get_future().get();
  EXPECT_EQ(errors.lines(), std::vector<std::string>{"VLM scanner exited unexpectedly"});
}

TEST(RunGpuScheduler, TheStatusReportersEndIsNotLogged) {
  utils::Runtime rt(2);
  testing::LogLines errors("tavrin::workers::gpu_scheduler", log::Level::error);
  GpuSchedulerTasks tasks;
  // The only task in the group and it ends at once, so block_on returns because this end, too,
  // ends the group.
  tasks.status_reporter = []() -> boost::asio::awaitable<void> { co_return; };
  utils::block_on(rt, run_gpu_scheduler(std::move(tasks)));
  EXPECT_TRUE(errors.lines().empty());
}

}  // namespace
}  // namespace tavrin::workers
