#include "workers/dreamer/bills_night.h"

#include <gtest/gtest.h>

#include "integrations/agents/agent_sessions.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/recording_round_starter.h"
#include "services/bills_cadence.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "testing/tmux_server.h"

namespace tavrin::workers {
namespace {

namespace agents = integrations::agents;
using timefmt::Date;

class BillsNightTest : public ::testing::Test {
 protected:
  BillsNightTest() {
    ::tavrin::testing::write_file(dir_.path() / "Notes/money/bills.md",
                                  "---\ncheck_every_days: 7\n---\n\n| Bill | Amount | Due | Status |\n|---|---|---|---|\n"
                                  "| Rent | 900 | 2031-03-10 | found |\n");
    deps_.starter = starter_;
    deps_.find_agent_cli = [] { return std::optional<std::string>("/usr/bin/claude"); };
  }
  // Each test uses nights of its own: the night last started is the process's.
  void night(Date today) { run_bills_check_night(dir_.path(), today, deps_); }
  services::BillsCheckState state() const { return services::read_bills_check_state(dir_.path()); }
  void private_tmux() {
    deps_.sessions = std::make_shared<agents::TmuxAgentSessions>(agents::TmuxOptions{.socket = server_.socket()});
  }

  ::tavrin::testing::TempDir dir_;
  ::tavrin::testing::TmuxServer server_;
  std::shared_ptr<agents::RecordingRoundStarter> starter_ = std::make_shared<agents::RecordingRoundStarter>();
  BillsNightDeps deps_;
};

TEST_F(BillsNightTest, StartsOneRoundANightAndRecordsIt) {
  private_tmux();
  ::tavrin::testing::LogLines log("tavrin::workers::dreamer");
  night({2031, 1, 5});
  ASSERT_EQ(starter_->requests.size(), 1u);
  EXPECT_EQ(starter_->requests[0].cadence, "money-round");
  EXPECT_EQ(starter_->requests[0].agent_cli, "/usr/bin/claude");
  EXPECT_EQ(starter_->requests[0].brief, services::bills_look_text({2031, 1, 5}));
  EXPECT_TRUE(log.has("Bills check for 2031-01-05: Look (acting every 7 days)"));
  EXPECT_EQ(state(), (services::BillsCheckState{Date{2031, 1, 5}, Date{2031, 1, 5}}));
  night({2031, 1, 5});
  EXPECT_EQ(starter_->requests.size(), 1u);

  // A money round of this vault still runs: the night stays open for a later call. A session that
  // is no round keeps the server up once the round ends: a listing made while tmux shuts down
  // after its last session fails, and a failed listing rightly leaves the night open.
  server_.start_shell("keep-the-server");
  server_.start_shell("qbl-dreamer-money-round-v0978c18a-1767261000");
  night({2031, 1, 12});
  EXPECT_EQ(starter_->requests.size(), 1u);
  // A round that said it is done no longer holds the night, though its session lingers.
  agents::record_completed_session("qbl-dreamer-money-round-v0978c18a-1767261000", "signalled");
  night({2031, 1, 12});
  ASSERT_EQ(starter_->requests.size(), 2u);
  EXPECT_EQ(starter_->requests[1].brief, services::bills_act_text({2031, 1, 12}, 7));
  EXPECT_EQ(state(), (services::BillsCheckState{Date{2031, 1, 12}, Date{2031, 1, 12}}));
}

TEST_F(BillsNightTest, AFailedStartLeavesTheStateAndTheDemoHouseholdIsLeftAlone) {
  private_tmux();
  starter_->failure = "the round did not start";
  ::tavrin::testing::LogLines log("tavrin::workers::dreamer");
  night({2032, 2, 1});
  EXPECT_EQ(starter_->requests.size(), 1u);
  EXPECT_TRUE(log.has("Bills check for 2032-02-01: could not start the round: the round did not start"));
  EXPECT_FALSE(std::filesystem::exists(services::bills_check_state_path(dir_.path())));
  night({2032, 2, 1});  // marked: not tried again tonight
  EXPECT_EQ(starter_->requests.size(), 1u);

  starter_->failure.reset();
  ::tavrin::testing::write_file(dir_.path() / ".quobel/demo-household", "made up\n");
  night({2032, 2, 2});
  EXPECT_EQ(starter_->requests.size(), 1u);
}

}  // namespace
}  // namespace tavrin::workers
