#include "utils/keyed_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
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

// A holder of one key waits, inside its turn, for a thread that takes another key: it can only
// come back if the two keys do not exclude each other.
TEST(KeyedMutex, DifferentKeysRunSideBySide) {
  KeyedMutex locks;
  std::latch other_held(1);
  std::future<void> other;
  {
    auto a = locks.lock("a");
    other = std::async(std::launch::async, [&] {
      auto b = locks.lock("b");
      other_held.count_down();
    });
    other_held.wait();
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
