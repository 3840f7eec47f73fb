// The asynchronous readers-writer lock and wake-up notification.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "utils/async/block_on.h"
#include "utils/async/notify.h"
#include "utils/async/runtime.h"
#include "utils/async/rw_lock.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace tavrin::utils {
namespace {

struct Journal {
  std::mutex mu;
  std::vector<std::string> entries;
  void add(std::string s) {
    std::lock_guard l(mu);
    entries.push_back(std::move(s));
  }
};

// Lets every task already queued on the executor run before this one goes on.
asio::awaitable<void> yield_to_queued() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// Waits until every task queued on a one-thread runtime so far has run up to its first wait.
void wait_for_queued(Runtime& rt) {
  asio::post(rt.io(), asio::use_future).wait();
}

// One runtime thread: tasks run in the order they were queued, which is the arrival order the
// lock must keep.
TEST(AsyncRwLock, ReadersShareAndWaitersAreServedInArrivalOrder) {
  Runtime rt(1);
  AsyncRwLock lock;
  Journal journal;
  auto first_writer = lock.try_write();
  ASSERT_TRUE(first_writer);
  EXPECT_FALSE(lock.try_read());

  auto reader = [&](std::string name) -> asio::awaitable<void> {
    auto g = co_await lock.read();
    journal.add(name + " in");
    co_await yield_to_queued();
    journal.add(name + " out");
  };
  auto writer = [&](std::string name) -> asio::awaitable<void> {
    auto g = co_await lock.write();
    journal.add(name + " in");
    co_await yield_to_queued();
    journal.add(name + " out");
  };
  // Queue: r1, r2, w1, r3. r1 and r2 share; w1 waits for both; r3 must not jump ahead of w1.
  std::vector<std::future<void>> tasks;
  tasks.push_back(asio::co_spawn(rt.io(), reader("r1"), asio::use_future));
  tasks.push_back(asio::co_spawn(rt.io(), reader("r2"), asio::use_future));
  tasks.push_back(asio::co_spawn(rt.io(), writer("w1"), asio::use_future));
  tasks.push_back(asio::co_spawn(rt.io(), reader("r3"), asio::use_future));
  wait_for_queued(rt);  // all four wait for the lock, in that order
  // Released on the runtime's thread, so every wake-up is queued before the first woken task
  // runs; from this thread r1 could run on and leave before r2's wake-up was even queued.
  asio::post(rt.io(), asio::use_future([&] { first_writer.reset(); })).wait();
  for (auto& t : tasks) ASSERT_EQ(t.wait_for(5s), std::future_status::ready);

  auto& e = journal.entries;
  auto at = [&](const std::string& s) { return std::find(e.begin(), e.end(), s) - e.begin(); };
  EXPECT_LT(at("r2 in"), at("r1 out"));  // readers overlap
  EXPECT_GT(at("w1 in"), at("r1 out"));
  EXPECT_GT(at("w1 in"), at("r2 out"));
  EXPECT_GT(at("r3 in"), at("w1 out"));
  EXPECT_TRUE(lock.try_write());
}

TEST(AsyncShared, CopiesAndReplacesTheValue) {
  Runtime rt(2);
  AsyncSlot<std::string> slot;
  auto run = [&]() -> asio::awaitable<std::optional<std::string>> {
    EXPECT_FALSE(co_await slot.get());
    co_await slot.set(std::string("index"));
    {
      auto w = co_await slot.write();
      **w += "-open";
    }
    co_return co_await slot.get();
  };
  EXPECT_EQ(block_on(rt, run()), std::optional<std::string>("index-open"));
}

TEST(AsyncNotify, PermitAndWaiters) {
  Runtime rt(1);
  AsyncNotify notify;
  // A permit left by notify_one is taken at once by the next wait.
  notify.notify_one();
  auto wait = [&]() -> asio::awaitable<void> { co_await notify.notified(); };
  block_on(rt, wait());

  // notify_waiters wakes everyone waiting and leaves no permit.
  std::vector<std::future<void>> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(asio::co_spawn(rt.io(), wait(), asio::use_future));
  wait_for_queued(rt);  // all three are waiting
  notify.notify_waiters();
  for (auto& w : waiting) ASSERT_EQ(w.wait_for(5s), std::future_status::ready);
  auto late = asio::co_spawn(rt.io(), wait(), asio::use_future);
  wait_for_queued(rt);
  EXPECT_EQ(late.wait_for(0s), std::future_status::timeout);
  notify.notify_one();
  EXPECT_EQ(late.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace tavrin::utils
