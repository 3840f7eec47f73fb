/*
 * Calls the function from four threads and expects one shared instant, no later than the clock's
 * present reading.
 */
#include "platform/process_start.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tavrin::platform {
namespace {

TEST(ProcessStart, OneInstantForEveryCaller) {
  std::vector<std::chrono::steady_clock::time_point> seen(4);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector that no longer grows, so no lock is needed.
  for (auto& s : seen) threads.emplace_back([&s] { s = process_start_instant(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, process_start_instant());
  EXPECT_LE(process_start_instant(), std::chrono::steady_clock::now());
}

}  // namespace
}  // namespace tavrin::platform
