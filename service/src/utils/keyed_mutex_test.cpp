#include "utils/keyed_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

namespace tavrin::utils {
namespace {

TEST(KeyedMutex, EntriesLiveOnlyWhileHeldOrAwaited) {
  KeyedMutex locks;
  {
    auto a = locks.lock("a");
    auto b = locks.lock("b");
    EXPECT_EQ(locks.entry_count(), 2u);
    auto moved = std::move(a);  // the moved-from guard releases nothing
    EXPECT_EQ(locks.entry_count(), 2u);
  }
  EXPECT_EQ(locks.entry_count(), 0u);
  for (int i = 0; i < 1000; ++i) auto held = locks.lock("key " + std::to_string(i));
  EXPECT_EQ(locks.entry_count(), 0u);
}

// A holder of one key waits, inside its turn, for a thread that takes another key: the other key
// is taken while the first is still held. Were the keys to exclude each other, the wait would run
// out, and the other thread would get its key only once the first is let go.
TEST(KeyedMutex, DifferentKeysRunSideBySide) {
  KeyedMutex locks;
  std::promise<void> other_held;
  std::future<void> other;
  {
    auto a = locks.lock("a");
    other = std::async(std::launch::async, [&] {
      auto b = locks.lock("b");
      other_held.set_value();
    });
    EXPECT_EQ(other_held.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  other.get();
}

// Read-change-write of a plain counter from several threads under one key: no increment is lost,
// and a waiter gets its turn only after the holder lets go.
TEST(KeyedMutex, OneKeyExcludes) {
  KeyedMutex locks;
  int counter = 0;
  constexpr int kThreads = 4, kRounds = 500;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        auto held = locks.lock("counter");
        const int seen = counter;
        std::this_thread::yield();
        counter = seen + 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);

  std::atomic<bool> taken = false;
  std::thread waiter;
  {
    auto held = locks.lock("note");
    waiter = std::thread([&] {
      auto mine = locks.lock("note");
      taken = true;
    });
    EXPECT_FALSE(taken.load());
  }
  waiter.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(locks.entry_count(), 0u);
}

}  // namespace
}  // namespace tavrin::utils
