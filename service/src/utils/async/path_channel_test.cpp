/*
 * Drives the channel with real threads on the sending side and both forms of receiver on the
 * other. The tests order their threads through promises, so the closing and idle cases do not hang
 * on scheduling luck. One short timed wait shows that a full channel holds its sender.
 */
#include "utils/async/path_channel.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <thread>

#include "utils/async/runtime.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace tavrin::utils {
namespace {

using Status = PathChannel::Status;

TEST(PathChannel, AFullChannelHoldsItsSenderAndClosingReleasesIt) {
  PathChannel channel(2);
  ASSERT_TRUE(channel.send("a"));
  ASSERT_TRUE(channel.send("b"));
  std::promise<bool> third_sent;
  std::thread sender([&] { third_sent.set_value(channel.send("c")); });
  auto third = third_sent.get_future();
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);  // still full: the sender waits
  EXPECT_EQ(channel.receive().path, "a");
  EXPECT_TRUE(third.get());
  sender.join();

  EXPECT_EQ(channel.receive().path, "b");
  std::promise<void> room_taken;
  std::promise<bool> fourth_sent;
  std::thread blocked([&] {
    channel.send("d");  // takes the last room
    room_taken.set_value();
    fourth_sent.set_value(channel.send("e"));
  });
  auto fourth = fourth_sent.get_future();
  // Without this wait the close could come before "d" is queued, and the reads below would not
  // find it. "e" is refused either way: send looks at the closed flag after its wait, whether or
  // not it had begun waiting.
  room_taken.get_future().get();
  channel.close();
  EXPECT_FALSE(fourth.get());
  blocked.join();
  // What was sent before the close is still read, then the end.
  EXPECT_EQ(channel.receive().path, "c");
  EXPECT_EQ(channel.receive().path, "d");
  EXPECT_EQ(channel.receive().status, Status::closed);
  EXPECT_FALSE(channel.send("f"));
}

TEST(PathChannel, ThreadReceiveReportsIdle) {
  PathChannel channel;
  EXPECT_EQ(channel.receive(10ms).status, Status::idle);
}

TEST(PathChannel, ATaskWaitsForPathsFromAThreadUntilTheClose) {
  Runtime rt(2);
  auto channel = std::make_shared<PathChannel>(4);
  std::promise<void> idle_seen;
  auto task = [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> got;
    // Nothing is sent until idle_seen is set, so this first wait runs out. A path arriving here
    // would be lost to the count, since only the loop below stores paths.
    auto first = co_await channel->async_receive(10ms);
    if (first.status == Status::idle) idle_seen.set_value();
    for (;;) {
      auto r = co_await channel->async_receive();
      if (r.status == Status::closed) break;
      got.push_back(r.path.string());
    }
    co_return got;
  };
  // With two workers, the strand keeps the posted wake-up from running while the task is still
  // suspending.
  auto done = asio::co_spawn(asio::make_strand(rt.io()), task(), asio::use_future);
  idle_seen.get_future().get();
  std::thread sender([&] {
    // Fifty paths through room for four make the sender wait whenever four lie unread.
    for (int i = 0; i < 50; ++i) channel->send("p" + std::to_string(i));
    channel->close();
  });
  auto got = done.get();
  sender.join();
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got.front(), "p0");
  EXPECT_EQ(got.back(), "p49");
}

}  // namespace
}  // namespace tavrin::utils
