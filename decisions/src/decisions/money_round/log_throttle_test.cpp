#include "decisions/money_round/log_throttle.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(LogThrottleTest, WindowRunsFromTheLastLineLetThrough) {
  const auto t0 = Clock::now();
  const auto window = Clock::duration(600s);
  EXPECT_TRUE(log_throttle_allows_at("test.window", "same", t0, window));
  EXPECT_FALSE(log_throttle_allows_at("test.window", "same", t0 + 599s, window));
  EXPECT_TRUE(log_throttle_allows_at("test.window", "same", t0 + 600s, window));
  // Held back at 900s: the window still counts from 600s, so 1199s is held and 1200s passes.
  EXPECT_FALSE(log_throttle_allows_at("test.window", "same", t0 + 900s, window));
  EXPECT_FALSE(log_throttle_allows_at("test.window", "same", t0 + 1199s, window));
  EXPECT_TRUE(log_throttle_allows_at("test.window", "same", t0 + 1200s, window));
}

TEST(LogThrottleTest, NewTextOrOtherKeyPassesAndAStoredFutureTimeCountsAsNoTime) {
  const auto t0 = Clock::now();
  const auto window = Clock::duration(600s);
  EXPECT_TRUE(log_throttle_allows_at("test.text", "a", t0, window));
  EXPECT_TRUE(log_throttle_allows_at("test.text", "b", t0 + 1s, window));
  EXPECT_FALSE(log_throttle_allows_at("test.text", "b", t0 + 2s, window));
  EXPECT_TRUE(log_throttle_allows_at("test.text.other", "b", t0 + 2s, window));
  // The clock read earlier than the stored line: nothing has passed.
  EXPECT_FALSE(log_throttle_allows_at("test.text", "b", t0 - 1000s, window));
}

}  // namespace
}  // namespace tavrin::decisions
