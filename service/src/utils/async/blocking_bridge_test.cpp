#include "utils/async/blocking_bridge.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace tavrin::utils {
namespace {

asio::awaitable<bool> multi_thread_seen() {
  co_return on_multi_thread_runtime();
}

TEST(Runtime, KnowsWhetherItIsMultiThreaded) {
  // The test's own thread belongs to no runtime, which counts as not multi-threaded.
  EXPECT_FALSE(on_multi_thread_runtime());
  Runtime multi(3);
  EXPECT_TRUE(block_on(multi, multi_thread_seen()));
  Runtime single(1);
  EXPECT_FALSE(block_on(single, multi_thread_seen()));
}

TEST(RunBlocking, RunsDirectlyOutsideARuntimeAndOnASingleThreadedOne) {
  EXPECT_EQ(run_blocking([] { return 41 + 1; }), 42);
  Runtime single(1);
  auto on_single = [&]() -> asio::awaitable<int> { co_return run_blocking([] { return 7; }); };
  EXPECT_EQ(block_on(single, on_single()), 7);
}

// Every worker blocks until a task that needs a free worker has run: without stand-in workers
// this never finishes.
TEST(RunBlocking, OtherTasksKeepRunningWhileEveryWorkerBlocks) {
  Runtime rt(2);
  std::promise<void> released;
  std::shared_future<void> release = released.get_future().share();
  // Sized to the runtime's two workers: it opens only when both are occupied, so the opener below
  // cannot run on an idle one.
  std::latch entered(2);
  std::vector<std::future<void>> blocked;
  for (int i = 0; i < 2; ++i) {
    blocked.push_back(asio::co_spawn(
        rt.io(),
        [release, &entered]() -> asio::awaitable<void> {
          run_blocking([&] {
            entered.count_down();
            release.wait();
          });
          co_return;
        },
        asio::use_future));
  }
  entered.wait();  // both workers are now inside run_blocking
  // The opener alone sets the promise that both blocked jobs wait for, so a third thread has to
  // run it.
  auto opener = asio::co_spawn(
      rt.io(),
      [&]() -> asio::awaitable<void> {
        released.set_value();
        co_return;
      },
      asio::use_future);
  ASSERT_EQ(opener.wait_for(5s), std::future_status::ready);
  for (auto& f : blocked) ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
}

// Ends only if some thread runs the executor while the timer is pending, so it cannot finish on
// the spot.
asio::awaitable<int> after_timer(int value) {
  asio::steady_timer t(co_await asio::this_coro::executor, 20ms);
  co_await t.async_wait(asio::use_awaitable);
  co_return value;
}

TEST(BlockOnInPlace, FinishesTheTaskOnEitherKindOfRuntime) {
  // With one thread the task is simply awaited; with three the worker blocks on a future while
  // others serve the timer.
  for (unsigned threads : {1u, 3u}) {
    Runtime rt(threads);
    auto outer = []() -> asio::awaitable<int> { co_return co_await block_on_in_place(after_timer(5)); };
    EXPECT_EQ(block_on(rt, outer()), 5) << threads << " threads";
  }
}

TEST(SpawnBlockingAndWait, GivesBackTheResultErrorOrFailure) {
  Runtime rt(2);
  auto value = block_on(rt, spawn_blocking_and_wait([]() -> Result<int> { return 3; }));
  EXPECT_EQ(value, 3);

  // An error the job returns comes back as it is; only a thrown exception, as in the next case,
  // gains the "blocking task failed: " prefix.
  auto own_error = block_on(rt, spawn_blocking_and_wait([]() -> Result<int> { return fail("disk full"); }));
  ASSERT_FALSE(own_error);
  EXPECT_EQ(own_error.error().to_string(), "disk full");

  auto thrown =
      block_on(rt, spawn_blocking_and_wait([]() -> Result<int> { throw std::runtime_error("boom"); }));
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().to_string(), "blocking task failed: boom");
}

TEST(SpawnBlockingAndWait, RunsOffTheWorkerThreads) {
  Runtime rt(2);
  auto check = []() -> asio::awaitable<bool> {
    // Runtime::current() is null on a pool thread, and a failed job counts as false too.
    auto r = co_await spawn_blocking_and_wait([]() -> Result<bool> { return Runtime::current() == nullptr; });
    co_return r.value_or(false);
  };
  EXPECT_TRUE(block_on(rt, check()));
}

TEST(BlockingWork, CountsJobsOnThePoolAndInPlaceWhileTheyRun) {
  Runtime rt(2);
  // The count is shared by the whole process, so the checks are relative to this starting value.
  const auto before = blocking_work_in_flight();
  auto seen = block_on(
      rt, spawn_blocking_and_wait([]() -> Result<std::size_t> { return blocking_work_in_flight(); }));
  EXPECT_EQ(seen.value_or(0), before + 1);
  // Called on the test thread, outside the runtime, and counted all the same; the pool job before
  // it has already left the count.
  EXPECT_EQ(run_blocking([] { return blocking_work_in_flight(); }), before + 1);
  auto thrown =
      block_on(rt, spawn_blocking_and_wait([]() -> Result<int> { throw std::runtime_error("boom"); }));
  EXPECT_FALSE(thrown);
  // The job that threw has left the count as well, as its scope ends during unwinding.
  EXPECT_EQ(blocking_work_in_flight(), before);
}

TEST(LaunchLock, LaunchesRunOneAtATimeAndSurviveAThrow) {
  Runtime rt(4);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  // The first launch inside holds the lock until every launch has asked for it, so a lock that
  // let a second one in would show.
  std::latch asked(4);
  // Each launch counts down before it asks for the lock. The holder waits inside for all four,
  // which needs four threads able to arrive while one of them holds the lock; a second launch let
  // in would raise `inside` to 2.
  auto launch = [&]() -> asio::awaitable<void> {
    asked.count_down();
    with_launch_lock([&] {
      int now = ++inside;
      most = std::max(most.load(), now);
      asked.wait();
      --inside;
    });
    co_return;
  };
  std::vector<std::future<void>> all;
  for (int i = 0; i < 4; ++i) all.push_back(asio::co_spawn(rt.io(), launch(), asio::use_future));
  for (auto& f : all) f.get();
  EXPECT_EQ(most.load(), 1);

  EXPECT_THROW(with_launch_lock([]() -> int { throw std::runtime_error("launch failed"); }),
               std::runtime_error);
  // Called on the same thread after the throw: it would block here if unwinding had left the
  // launch lock held.
  EXPECT_EQ(with_launch_lock([] { return 9; }), 9);
}

}  // namespace
}  // namespace tavrin::utils
