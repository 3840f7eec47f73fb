/*
 * Exercises the event bus from single-threaded reads to coroutine waits and the process-wide
 * sender. The first tests call try_recv directly and check lag, subscription time and closing step
 * by step. The later ones wait through recv_event on a real runtime, with a publisher on another
 * thread or a timer as rival. Messages carry a running number, so loss, repetition and wrong order
 * are visible in the payload.
 */
#include "daemon/events/event_bus.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "daemon/events/event_bus_async.h"
#include "daemon/events/event_emitter.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Kind = tavrin::daemon::EventReceiver::Received::Kind;

namespace tavrin::daemon {
namespace {

DaemonEventMessage numbered(int i) {
  return {"tick", {{"i", i}}, {}};
}

TEST(EventBus, LaggingReceiverSkipsTheOldestAndLearnsHowMany) {
  // The default capacity is 1024, so 1025 sends overwrite exactly one message, number 0.
  EventSender tx = make_event_bus();
  EventReceiver rx = tx.subscribe();
  for (int i = 0; i < 1025; ++i) tx.send(numbered(i));

  auto first = rx.try_recv();
  ASSERT_EQ(first.kind, Kind::lagged);
  EXPECT_EQ(first.lost, 1u);
  // The lag notice moved the receiver to number 1, and the remaining 1024 messages follow without
  // a gap.
  for (int i = 1; i < 1025; ++i) {
    auto got = rx.try_recv();
    ASSERT_EQ(got.kind, Kind::message);
    ASSERT_EQ(got.message.payload["i"], i);
  }
  EXPECT_EQ(rx.try_recv().kind, Kind::empty);
}

TEST(EventBus, OnlyReceiversOpenAtSendTimeSeeAMessage) {
  EventSender tx = make_event_bus();
  tx.send(numbered(0));  // nobody listens: dropped, not kept for later
  EventReceiver a = tx.subscribe();
  tx.send(numbered(1));
  EventReceiver b = tx.subscribe();
  tx.send(numbered(2));
  EXPECT_EQ(tx.receiver_count(), 2u);

  for (int i : {1, 2}) EXPECT_EQ(a.try_recv().message.payload["i"], i);
  // Its first message is 2, because it subscribed after 1 was sent.
  EXPECT_EQ(b.try_recv().message.payload["i"], 2);
  EXPECT_EQ(a.try_recv().kind, Kind::empty);
  EXPECT_EQ(b.try_recv().kind, Kind::empty);
  { EventReceiver gone = std::move(b); }
  // The block above moved `b` into a local that died at once; the moved-from `b` no longer counts.
  EXPECT_EQ(tx.receiver_count(), 1u);
}

TEST(EventBus, ClosesWhenTheLastSenderGoesAfterDeliveringWhatIsHeld) {
  // Held in an optional so that the test can end this sender's life at a chosen point with
  // reset().
  auto tx = std::make_optional(make_event_bus());
  EventReceiver rx = tx->subscribe();
  EventSender copy = *tx;
  tx->send(numbered(7));
  tx.reset();
  EXPECT_EQ(rx.try_recv().kind, Kind::message);
  EXPECT_EQ(rx.try_recv().kind, Kind::empty);  // a copy still lives
  { EventSender last = std::move(copy); }
  EXPECT_EQ(rx.try_recv().kind, Kind::closed);
}

// 200 messages stay far below the capacity, so the listener can't lag however slowly it runs, and
// each number must arrive once and in order.
TEST(EventBus, WaitingReceiverWakesForEachPublishInOrder) {
  utils::Runtime rt(4);
  EventSender tx = make_event_bus();
  EventReceiver rx = tx.subscribe();
  auto listen = [&]() -> asio::awaitable<std::vector<int>> {
    std::vector<int> seen;
    for (;;) {
      auto got = co_await recv_event(rx);
      if (got.kind == Kind::closed) break;
      seen.push_back(got.message.payload["i"].get<int>());
    }
    co_return seen;
  };
  auto done = asio::co_spawn(rt.io(), listen(), asio::use_future);
  // The closure takes the only sender with it; a sender left in the test body would keep the bus
  // open and the listener waiting.
  std::thread publisher([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 200; ++i) {
      tx.send(numbered(i));
      if (i % 50 == 0) std::this_thread::yield();  // lets the listener in between sends
    }
  });
  publisher.join();  // its sender is gone: the bus closes
  // A lost wake-up fails here after five seconds instead of blocking in get().
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  auto seen = done.get();
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
}

TEST(EventBus, WaitCanLoseARaceToATimerAndTheReceiverStaysUsable) {
  using namespace asio::experimental::awaitable_operators;
  utils::Runtime rt(2);
  EventSender tx = make_event_bus();
  EventReceiver rx = tx.subscribe();
  auto race = [&]() -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
    // Nothing is sent yet, so the timer should win. It is the second operand, hence index 1, and
    // its win cancels the wait inside recv_event.
    auto winner = co_await (recv_event(rx) || timer.async_wait(asio::use_awaitable));
    co_return winner.index() == 1;
  };
  // Cancellation and wake-ups meet on one strand, as on a server connection.
  EXPECT_TRUE(asio::co_spawn(asio::make_strand(rt.io()), race(), asio::use_future).get());
  // Sent after the cancelled wait: the receiver's position hasn't moved, so the next recv_event
  // must return this very message.
  tx.send(numbered(5));
  auto got = utils::block_on(rt, recv_event(rx));
  EXPECT_EQ(got.message.payload["i"], 5);
}

TEST(GlobalEvents, FirstSenderWinsAndEmptySlotDropsQuietly) {
  // The slot is process-wide and set once, and other tests in this binary fill it, so the check
  // runs in a fresh copy of the program.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The child reports its verdict as an exit code, 0 only if everything held. The event with
  // percent 5 comes before any sender is installed and must vanish; percent 10 must reach the
  // first bus once and the second not at all.
  EXPECT_EXIT(
      {
        emit_global_event("model-download-progress", {{"percent", 5}});
        EventSender first = make_event_bus();
        EventReceiver rx = first.subscribe();
        set_global_event_sender(first);
        EventSender second = make_event_bus();
        EventReceiver rx2 = second.subscribe();
        set_global_event_sender(second);
        emit_global_event("model-download-progress", {{"percent", 10}});
        auto got = rx.try_recv();
        const bool ok = got.kind == Kind::message && got.message.event == "model-download-progress" &&
                        got.message.payload["percent"] == 10 && rx.try_recv().kind == Kind::empty &&
                        rx2.try_recv().kind == Kind::empty;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavrin::daemon
