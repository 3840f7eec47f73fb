#include "workers/dreamer/due_wakeups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "client/demo_households.h"
#include "integrations/agents/session_names.h"
#include "services/wakeups.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "workers/dreamer/round_test_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;

// Real tmux on a private server, the stand-in agent as "claude", and wake-ups due long ago: the
// pass time is given, the start memory's clock too, so nothing waits on the real clock.
class DueWakeupsTest : public tavrin::testing::DreamerRoundTest {
 protected:
  DueWakeupsTest() : DreamerRoundTest("due-wakeups") {}

  fs::path file_of(const std::string& id) const { return *services::wakeup_file_path(vault_, id); }
  // A wake-up file as the store writes it. The start memory lasts for the whole test program,
  // so every test's ids are its own.
  std::string id_of(int n) const {
    return "w-20260101-" + fmt::format("{:06}", serial_) + "-" + std::to_string(n);
  }
  services::Wakeup add(int n, timefmt::DateTime at, services::WakeupRepeat repeat,
                       std::string cadence = "money-round") {
    services::Wakeup w;
    w.id = id_of(n);
    w.at = services::WakeupTime{at};
    w.repeat = repeat;
    w.cadence = std::move(cadence);
    w.instruction = "Wake-up number " + std::to_string(n);
    w.created_at = "2025-12-31T12:00";
    EXPECT_TRUE(services::save_wakeup(vault_, w));
    return w;
  }
  void pass(std::chrono::seconds later = std::chrono::seconds(0)) const {
    fire_due_wakeups_at(vault_, (bin_ / "claude").string(), {now_, tick_ + later});
  }

  static inline int next_serial_ = 0;
  int serial_ = ++next_serial_;
  timefmt::DateTime now_{{2026, 1, 4}, 10, 0, 17};
  std::chrono::steady_clock::time_point tick_ = std::chrono::steady_clock::now();
};

TEST_F(DueWakeupsTest, StartsOneRoundPerCadenceAndRecordsItAfterTheStart) {
  accept();
  const auto once = add(1, {{2026, 1, 1}, 8, 0}, services::WakeupRepeat::once);
  const auto daily = add(2, {{2026, 1, 1}, 9, 0}, services::WakeupRepeat::daily);
  const auto unknown = add(3, {{2026, 1, 2}, 9, 0}, services::WakeupRepeat::weekly, "sometimes");
  const auto later = add(4, {{2026, 1, 4}, 10, 1}, services::WakeupRepeat::once);
  const std::string unknown_file = tavrin::testing::read_file(file_of(unknown.id));
  const std::string later_file = tavrin::testing::read_file(file_of(later.id));

  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron");
  pass();
  const auto sessions = round_sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const std::string round = sessions[0];
  EXPECT_TRUE(round.starts_with("qbl-dreamer-money-round-")) << round;
  EXPECT_FALSE(fs::exists(file_of(once.id)));
  EXPECT_TRUE(log.has("Wake-up " + once.id +
                      " (money-round None) started: Dreamer session spawned (cadence=MoneyRound)"));
  const std::string waits = "Wake-up " + daily.id + " waits for the live round " + round;
  EXPECT_TRUE(log.has(waits));
  EXPECT_TRUE(
      log.has("Wake-up " + unknown.id + ": could not start its round: unknown dreamer cadence sometimes"));
  ASSERT_TRUE(wait_until([&] { return !prompt_of(round).empty(); }));
  EXPECT_THAT(prompt_of(round), HasSubstr(services::wakeup_brief(once)));

  // Two more passes inside the quarter hour: the waiting line is not repeated, and the start
  // that failed is not tried again.
  pass(std::chrono::seconds(60));
  pass(std::chrono::seconds(120));
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), waits), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("could not start its round") != std::string::npos;
                          }),
            1);
  EXPECT_EQ(tavrin::testing::read_file(file_of(unknown.id)), unknown_file);
  EXPECT_THAT(tavrin::testing::read_file(file_of(daily.id)), Not(HasSubstr("last_fired")));

  // Once the round has ended the daily one starts and moves to its first time after the pass;
  // the failed one is tried again fifteen minutes after its attempt; one not due is untouched.
  ASSERT_TRUE(server_.tmux({"kill-session", "-t", integrations::agents::exact_tmux_target(round)}));
  log.take();
  pass(std::chrono::seconds(901));
  ASSERT_EQ(round_sessions().size(), 1u);
  const auto after = services::load_wakeups(vault_);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].id, unknown.id);
  EXPECT_EQ(after[1].id, later.id);
  EXPECT_EQ(after[2].id, daily.id);
  EXPECT_EQ(after[2].at.wall, (timefmt::DateTime{{2026, 1, 5}, 9, 0}));
  EXPECT_EQ(after[2].last_fired, (services::WakeupTime{{{2026, 1, 4}, 10, 0}}));
  EXPECT_TRUE(
      log.has("Wake-up " + unknown.id + ": could not start its round: unknown dreamer cadence sometimes"));
  EXPECT_EQ(tavrin::testing::read_file(file_of(later.id)), later_file);
}

TEST_F(DueWakeupsTest, AStartThatFailsLeavesTheWakeupAsItWas) {
  // No consent yet: the round is refused.
  const auto once = add(1, {{2026, 1, 1}, 8, 0}, services::WakeupRepeat::once);
  const std::string before = tavrin::testing::read_file(file_of(once.id));
  tavrin::testing::LogLines warnings("tavrin::workers::dreamer_cron", log::Level::warn);
  pass();
  const auto lines = warnings.take();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with("Wake-up " + once.id + ": could not start its round: ")) << lines[0];
  EXPECT_EQ(tavrin::testing::read_file(file_of(once.id)), before);
  EXPECT_TRUE(round_sessions().empty());

  // The made-up demo household: nothing is read, started or logged, even a file that does not read.
  accept();
  ASSERT_TRUE(client::record_demo_household(vault_));
  tavrin::testing::write_file(file_of(id_of(9)), "{");
  tavrin::testing::LogLines store_log("tavrin::services");
  pass(std::chrono::seconds(901));
  EXPECT_TRUE(warnings.lines().empty());
  EXPECT_TRUE(store_log.lines().empty());
  EXPECT_TRUE(round_sessions().empty());
  EXPECT_EQ(tavrin::testing::read_file(file_of(once.id)), before);
}

}  // namespace
}  // namespace tavrin::workers
