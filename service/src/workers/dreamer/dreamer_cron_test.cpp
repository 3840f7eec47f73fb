/*
 * Drives the cron with recorded checks and scripted clocks, so no agent round starts and no real
 * minute passes. Most tests call pass() directly and compare the order of calls, the log lines and
 * the last run date. The final test runs the whole coroutine on an io_context with a steady clock
 * of its own, to pin down how missed ticks are caught up.
 */
#include "workers/dreamer/dreamer_cron.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "services/config_folder_test_fixture.h"
#include "testing/files.h"
#include "testing/log_lines.h"

namespace tavrin::workers {
namespace {

using timefmt::Date;
using timefmt::DateTime;
using namespace std::chrono_literals;

// Compared as a whole line, so it has to match the cron's format string with the edition name
// filled in.
constexpr std::string_view kMarker = "Dreamer cron: Quobel has no scheduled cadence";

DateTime at(Date date, int hour, int minute, int second) {
  return DateTime{date, hour, minute, second};
}

// The cron with stand-in checks that write what they were asked into `calls_`, a local clock
// that reads the times queued in `clock_` (the last one stays), and the test's configuration.
class DreamerCronTest : public testing::ConfigFolderTest {
 protected:
  DreamerCronTest() : ConfigFolderTest("dreamer-cron") {}

  // Writes the raw text past save_app_config, so it can be invalid JSON; dropping the cache makes
  // the next load read the file.
  void config_text(std::string_view json) const {
    tavrin::testing::write_file(services::app_config_file_path().value(), json);
    services::invalidate_app_config_cache();
  }
  DreamerCronSteps steps() {
    DreamerCronSteps s;
    s.money_block = [this] { calls_.push_back("money block"); };
    s.bills_night = [this](Date today) {
      calls_.push_back(fmt::format("bills night {}-{:02}-{:02}", today.year, today.month, today.day));
    };
    s.due_wakeups = [this] { calls_.push_back("wake-ups"); };
    // An enabled pass reads the clock twice, so it uses up two queued times while more than one is
    // left. `clock_` must hold at least one time before a pass, since front() of an empty deque is
    // undefined.
    s.local_now = [this] {
      const DateTime now = clock_.front();
      if (clock_.size() > 1) clock_.pop_front();
      return now;
    };
    return s;
  }
  DreamerCron cron(bool enabled = true) {
    return DreamerCron({vault_, "/usr/local/bin/claude", kDreamerScheduleHour, enabled}, steps());
  }

  std::vector<std::string> calls_;
  std::deque<DateTime> clock_;
};

// The cases sit on the edges of the hour: 22:59:59 is out, 23:00:00 and 23:59:59 are in, and
// 00:00:00 is out again.
TEST_F(DreamerCronTest, TheBillsNightAndTheMarkerBelongToTheScheduleHourOnly) {
  const Date day{2031, 1, 5};
  struct Case {
    DateTime now;
    bool in_hour;
  } cases[] = {
      {at(day, 22, 59, 59), false},
      {at(day, 0, 0, 0), false},
      {at(day, 23, 0, 0), true},
      {at(day, 23, 59, 59), true},
  };
  for (const Case& c : cases) {
    tavrin::testing::LogLines log("tavrin::workers::dreamer_cron", log::Level::debug);
    calls_.clear();
    clock_ = {c.now};
    // A new loop for each case, so a day marked by an earlier case cannot suppress the marker in
    // this one.
    DreamerCron loop = cron();
    loop.pass();
    const std::string when = fmt::format("{:02}:{:02}:{:02}", c.now.hour, c.now.minute, c.now.second);
    if (c.in_hour) {
      EXPECT_EQ(calls_, (std::vector<std::string>{"money block", "bills night 2031-01-05", "wake-ups"}))
          << when;
      EXPECT_TRUE(log.has(kMarker)) << when;
      EXPECT_EQ(loop.last_run_date(), day) << when;
    } else {
      EXPECT_EQ(calls_, (std::vector<std::string>{"money block", "wake-ups"})) << when;
      EXPECT_FALSE(log.has(kMarker)) << when;
      EXPECT_EQ(loop.last_run_date(), std::nullopt) << when;
    }
  }
}

TEST_F(DreamerCronTest, TheMarkerIsNotedOncePerDayAndTheHourIsReadAgainAfterTheWakeups) {
  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron", log::Level::debug);
  // The first pass's wake-ups run past 23:00: no bills night, but the day's marker.
  clock_ = {at({2031, 1, 5}, 22, 59, 58), at({2031, 1, 5}, 23, 0, 1), at({2031, 1, 5}, 23, 1, 0),
            at({2031, 1, 5}, 23, 1, 1), at({2031, 1, 6}, 23, 0, 0)};
  // Pass one reads 22:59:58 and then 23:00:01, so it marks the 5th without a bills night. Pass two
  // reads 23:01:00 and 23:01:01 and finds the 5th already marked. Pass three reads 23:00:00 on the
  // 6th both times, because the last time stays, and notes the second marker.
  DreamerCron loop = cron();
  loop.pass();
  EXPECT_EQ(calls_, (std::vector<std::string>{"money block", "wake-ups"}));
  EXPECT_EQ(loop.last_run_date(), (Date{2031, 1, 5}));
  loop.pass();
  loop.pass();
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kMarker), 2) << "one marker a day";
  EXPECT_EQ(calls_.back(), "wake-ups");
  EXPECT_EQ(loop.last_run_date(), (Date{2031, 1, 6}));
}

TEST_F(DreamerCronTest, DisabledOnlyTheMoneyBlockRuns) {
  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron", log::Level::debug);
  // Inside the schedule hour, so it is the disabled flag and not the time that keeps the bills
  // night and the marker away.
  clock_ = {at({2031, 1, 5}, 23, 30, 0)};
  DreamerCron loop = cron(false);
  loop.start();
  loop.pass();
  loop.pass();
  EXPECT_EQ(calls_, (std::vector<std::string>{"money block", "money block"}));
  EXPECT_TRUE(log.has("Enabled: false  Schedule: 23:00"));
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Dreamer cron disabled, skipping"), 2);
  EXPECT_FALSE(log.has(kMarker));
}

// Only a real date in year-month-day order is loaded: month 13, an empty text and a day-first date
// all leave the last run date empty, with no log line beyond the three start lines.
TEST_F(DreamerCronTest, TheLastRunDateComesFromTheConfigurationOnceAndOnlyAsADate) {
  struct Case {
    std::optional<std::string> config;
    std::optional<Date> loaded;
    std::vector<std::string> lines;
  } cases[] = {
      {"2031-01-05", Date{2031, 1, 5}, {"Dreamer cron loaded last run date: 2031-01-05"}},
      {"2031-13-01", std::nullopt, {}},
      {"", std::nullopt, {}},
      {"5.1.2031", std::nullopt, {}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    models::AppConfig stored;
    stored.last_claude_run_date = c.config;
    ASSERT_TRUE(services::save_app_config(stored));
    // Has the loop's start read the configuration just saved, not one cached for the case before.
    services::invalidate_app_config_cache();
    tavrin::testing::LogLines log("tavrin::workers::dreamer_cron", log::Level::debug);
    clock_ = {at({2031, 1, 5}, 23, 0, 0)};
    DreamerCron loop = cron();
    loop.start();
    auto lines = log.take();
    const std::string what = c.config.value_or("(none)");
    ASSERT_GE(lines.size(), 3u) << what;
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 3),
        (std::vector<std::string>{"Starting dreamer cron (narrative / detective / weekly / monthly)",
                                  "Claude path: /usr/local/bin/claude", "Enabled: true  Schedule: 23:00"}));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), c.lines) << what;
    EXPECT_EQ(loop.last_run_date(), c.loaded) << what;
    // A last run of today: tonight gives no marker.
    loop.pass();
    // Both clock readings give 23:00 on 2031-01-05, so the marker is missing only where that same
    // date was loaded.
    EXPECT_EQ(log.has(kMarker), !c.loaded) << what;
  }

  // With a configuration that cannot be parsed, start() warns and returns early, so the warning is
  // the last line and no date is set.
  config_text("{ not json");
  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron");
  DreamerCron loop = cron();
  loop.start();
  EXPECT_TRUE(log.lines().back().starts_with("Dreamer cron: failed to load config: ")) << log.lines().back();
  EXPECT_EQ(loop.last_run_date(), std::nullopt);
}

// Ends the loop from inside a pass, once the test has seen enough.
struct EnoughPasses : std::runtime_error {
  // The loop has no exit of its own, so an exception thrown by a check is what ends the coroutine
  // and lets io.run() return.
  EnoughPasses() : std::runtime_error("enough passes") {}
};

// Pass one starts at 0s and moves the clock to 180s. The ticks due at 60, 120 and 180s are then
// past or just reached, so three passes run at 180s without a wait. The next ticks, 240 and 300s,
// are waited for, and the sixth pass throws.
TEST_F(DreamerCronTest, ALongPassIsFollowedByTheMissedTicksBackToBack) {
  // A steady clock of the test's: a wait moves it to the time waited for, and the first pass
  // takes three minutes.
  const auto origin = std::chrono::steady_clock::time_point{} + 1000h;
  auto steady = origin;
  std::vector<std::chrono::seconds> passes, waits;
  DreamerCronSteps s = steps();
  s.ticks.now = [&] { return steady; };
  s.ticks.wait_until = [&](std::chrono::steady_clock::time_point until) -> boost::asio::awaitable<void> {
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(until - origin));
    steady = until;
    co_return;
  };
  s.money_block = [&] {
    passes.push_back(std::chrono::duration_cast<std::chrono::seconds>(steady - origin));
    if (passes.size() == 1) steady += 3min;
    if (passes.size() == 6) throw EnoughPasses();
  };
  // Noon lies outside the schedule hour, so each pass makes only the money block and wake-up
  // calls; this single time serves all readings.
  clock_ = {at({2031, 1, 5}, 12, 0, 0)};
  boost::asio::io_context io;
  std::exception_ptr ended;
  // The steps hold references to this test's locals, which stay alive because io.run() returns
  // before the test ends.
  boost::asio::co_spawn(io, run_dreamer_cron({vault_, "claude", kDreamerScheduleHour, true}, std::move(s)),
                        [&](std::exception_ptr e) { ended = e; });
  io.run();
  // Checked first because rethrowing a null exception_ptr is undefined.
  ASSERT_TRUE(ended);
  EXPECT_THROW(std::rethrow_exception(ended), EnoughPasses);
  // At once; three missed ticks together after the long pass; then the minute again.
  EXPECT_EQ(passes, (std::vector<std::chrono::seconds>{0s, 180s, 180s, 180s, 240s, 300s}));
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{240s, 300s}));
}

}  // namespace
}  // namespace tavrin::workers
