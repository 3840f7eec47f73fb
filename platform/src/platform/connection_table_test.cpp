#include "platform/connection_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::platform {
namespace {
using namespace std::chrono_literals;

TEST(ConnectionTable, EvictsTheLongestWaitingAndRefusesWhenAllAreBusy) {
  using Clock = ConnectionTable::Clock;
  const auto t0 = Clock::now();
  ConnectionTable table(3);
  std::vector<int> closed;
  auto closer = [&](int n) { return [&closed, n] { closed.push_back(n); }; };
  auto a = table.admit(closer(1), t0 + 1s);
  auto b = table.admit(closer(2), t0 + 2s);
  auto c = table.admit(closer(3), t0 + 3s);
  ASSERT_TRUE(a && b && c);
  table.set_waiting(*a, std::nullopt);       // busy with a request
  table.set_waiting(*c, t0 + 0s);            // waiting again since before b
  auto d = table.admit(closer(4), t0 + 4s);  // full: c has waited longest
  ASSERT_TRUE(d);
  EXPECT_EQ(closed, std::vector<int>{3});
  table.set_waiting(*b, std::nullopt);
  table.set_waiting(*d, std::nullopt);
  EXPECT_FALSE(table.admit(closer(5), t0 + 5s));  // a, b, d busy; c is already on its way out
  table.remove(*c);
  EXPECT_EQ(table.open(), 3u);
  table.remove(*a);
  EXPECT_TRUE(table.admit(closer(6), t0 + 6s));
  EXPECT_EQ(closed, std::vector<int>{3});
}

}  // namespace
}  // namespace tavrin::platform
