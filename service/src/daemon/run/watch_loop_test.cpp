/*
 * Runs the real loop on the fixture's runtime with periods of 10 or 20 ms and checks it from
 * outside: through the bus events, the captured stderr and a counter of port file removals. The
 * tests synchronise on promises fulfilled from after_tick, not on sleeps, so a slow machine delays
 * them without changing the outcome. Each loop test ends by waiting for the coroutine's future
 * after the flag is set, since the callbacks refer to the test's local variables.
 */
#include "daemon/run/watch_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <future>
#include <thread>

#include "daemon/run/run_test_support.h"

using ::testing::HasSubstr;

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace tavrin::daemon {
namespace {

using test_support::DaemonTaskTest;
using WatchLoopTest = DaemonTaskTest;

// The table covers both sides of each condition: tick 5 with and without pending changes, ticks 4
// and 59 just before a multiple, and 60 and 120, which are due with nothing pending.
TEST(EntityRefreshDueTest, EverySixtiethTickOrEveryFifthWithChangesPending) {
  struct Case {
    std::uint64_t tick;
    bool pending;
    bool due;
  } cases[] = {
      {1, true, false}, {4, true, false},  {5, true, true},   {5, false, false},
      {10, true, true}, {59, true, false}, {60, false, true}, {120, false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(entity_refresh_due(c.tick, c.pending), c.due) << c.tick << " " << c.pending;
}

// The notes are written after the index is opened, so it is the loop's first catch-up that finds
// all three.
TEST_F(WatchLoopTest, ReindexesChangedNotesAndStopsOnTheFlag) {
  install_index();
  for (const char* name : {"photos/a.md", "photos/b.md", "voice/c.md"}) write_note(name);
  auto rx = daemon::subscribe_daemon_events(*state_);
  std::atomic<int> removals{0};
  // The loop gets its own share of the state, so its reset at stop leaves the fixture's `state_`
  // usable. The shared int stands for a start-up task handle.
  WatchLoopInputs in{state_, [&] { ++removals; }, 20ms, {std::make_shared<int>(1)}};
  // Five ticks run the entity refresh once (changes pending after the re-index); stop after the sixth.
  std::promise<void> six_ticks;
  in.after_tick = [&](std::uint64_t tick) {
    // Fulfilled at exactly one tick: the loop keeps ticking until the flag is set, and a second
    // set_value would throw.
    if (tick == 6) six_ticks.set_value();
  };

  ::testing::internal::CaptureStderr();
  auto done = asio::co_spawn(rt_.io(), run_watch_loop(std::move(in)), asio::use_future);
  ASSERT_EQ(six_ticks.get_future().wait_for(30s), std::future_status::ready);
  // Set after tick 6 has finished its work, so the loop leaves at a later tick, within about one
  // period.
  state_->shutting_down = true;
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  // The future also passes on an exception thrown by the coroutine, which would fail the test
  // here.
  auto result = done.get();
  std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(result);
  EXPECT_EQ(removals.load(), 1);
  EXPECT_THAT(err, HasSubstr("] Re-indexed 3 files\n")) << err;
  auto events = drain(rx);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "incremental-update {\"count\":3}");
  // Nothing changed afterwards and the refresh created nothing: no further events.
  EXPECT_EQ(events.size(), 1u) << ::testing::PrintToString(events);
}

// Right after the start-up's own catch-up the first tick does not walk the notes again; the
// second catches up what changed meanwhile.
TEST_F(WatchLoopTest, AfterTheStartUpsCatchUpTheFirstTickLeavesTheIndexAlone) {
  install_index();
  write_note("photos/a.md");
  auto rx = daemon::subscribe_daemon_events(*state_);
  WatchLoopInputs in{state_, [] {}, 20ms, {}};
  // Set although no catch-up has run, so the note written above is still unindexed and shows which
  // tick picks it up.
  in.index_caught_up = true;
  std::promise<std::vector<std::string>> after_first;
  std::promise<void> second;
  in.after_tick = [&](std::uint64_t tick) {
    // Drained inside the callback, before the loop can go on to tick 2; draining from the test
    // thread could already see the second tick's event.
    if (tick == 1) after_first.set_value(drain(rx));
    if (tick == 2) second.set_value();
  };
  ::testing::internal::CaptureStderr();
  auto done = asio::co_spawn(rt_.io(), run_watch_loop(std::move(in)), asio::use_future);
  auto first_events = after_first.get_future();
  ASSERT_EQ(first_events.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(second.get_future().wait_for(30s), std::future_status::ready);
  state_->shutting_down = true;
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(first_events.get().empty());
  const auto later = drain(rx);
  ASSERT_FALSE(later.empty());
  // A count of 1 shows that the skipped note was postponed to tick 2, not lost.
  EXPECT_EQ(later.front(), "incremental-update {\"count\":1}");
}

TEST_F(WatchLoopTest, WithoutAnIndexEachTickOnlyChecksTheFlag) {
  std::atomic<int> removals{0};
  // Raised before the loop starts, so the first tick breaks out ahead of any index work, and the
  // port file callback must still run once.
  state_->shutting_down = true;
  auto done = asio::co_spawn(rt_.io(), run_watch_loop(WatchLoopInputs{state_, [&] { ++removals; }, 10ms, {}}),
                             asio::use_future);
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_EQ(removals.load(), 1);
}

}  // namespace
}  // namespace tavrin::daemon
