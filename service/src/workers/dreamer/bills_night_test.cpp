#include "workers/dreamer/bills_night.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client/demo_households.h"
#include "client/person_stamp.h"
#include "client/private_folder_test_support.h"
#include "decisions/money_round/bills.h"
#include "integrations/agents/agent_sessions.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/recording_round_starter.h"
#include "services/bills_cadence.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "testing/tmux_server.h"
#include "utils/spent_person_oks.h"

namespace tavrin::workers {
namespace {

namespace agents = integrations::agents;
using timefmt::Date;

constexpr std::string_view kRentBills =
    "---\ncheck_every_days: 7\n---\n\n| Bill | Amount | Due | Status |\n|---|---|---|---|\n"
    "| Rent | 900 | 2031-03-10 | found |\n";

class BillsNightTest : public ::testing::Test {
 protected:
  BillsNightTest() {
    ::tavrin::testing::write_file(dir_.path() / "Notes/money/bills.md", kRentBills);
    deps_.starter = starter_;
  }
  // Each test uses nights of its own: the night last started is the process's.
  void night(Date today) { run_bills_check_night(dir_.path(), "/usr/bin/claude", today, deps_); }
  services::BillsCheckState state() const { return services::read_bills_check_file(dir_.path()); }
  void private_tmux() {
    agents::TmuxOptions options;
    options.socket = server_.socket();
    auto sessions = std::make_shared<agents::TmuxAgentSessions>(std::move(options));
    deps_.list_sessions = [sessions] { return sessions->list_sessions(); };
  }
  // The bill file as the app writes it when the person approves it.
  void approve_in_app(std::string_view name, std::string_view at) const {
    const std::string bill =
        "---\nstatus: found\npayee: Hyresvärd AB\namount: 900 SEK\ncurrency: SEK\n"
        "iban: SE45 5000 0000 0583 9825 7466\nreference: RF18\ndue: 2031-03-10\n---\n\nRent.\n";
    const std::string unstamped = decisions::approve_bill_text(bill, at, "");
    auto stamp = client::person_stamp(decisions::bill_ok_stamp_text(dir_.path().string(), name, unstamped));
    ASSERT_TRUE(stamp) << stamp.error().to_string();
    ::tavrin::testing::write_file(dir_.path() / "Notes/money/bills" / (std::string(name) + ".md"),
                                  decisions::approve_bill_text(bill, at, *stamp));
  }
  std::filesystem::path bill_file(std::string_view name) const {
    return dir_.path() / "Notes/money/bills" / (std::string(name) + ".md");
  }

  ::tavrin::testing::TempDir dir_;
  client::PrivateFolderScope private_folder_{dir_.path() / ".data"};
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

  // A money round of this vault still runs: the night stays open for a later call. A session
  // that is no round keeps the server up once the round ends.
  server_.start_shell("keep-the-server");
  server_.start_shell("qbl-dreamer-money-round-v0978c18a-1767261000");
  night({2031, 1, 12});
  EXPECT_EQ(starter_->requests.size(), 1u);
  // A round that said it is done no longer holds the night, though its session lingers.
  agents::record_completed_session("qbl-dreamer-money-round-v0978c18a-1767261000", "signalled");
  night({2031, 1, 12});
  ASSERT_EQ(starter_->requests.size(), 2u);
  EXPECT_EQ(starter_->requests[1].brief, services::bills_act_text({2031, 1, 12}, 7, {}));
  EXPECT_EQ(state(), (services::BillsCheckState{Date{2031, 1, 12}, Date{2031, 1, 12}}));
}

TEST_F(BillsNightTest, AListingThatFailsCountsAsNoRoundRunning) {
  deps_.list_sessions = []() -> Result<std::vector<std::string>> {
    return fail("tmux could not be started");
  };
  night({2033, 4, 1});
  EXPECT_EQ(starter_->requests.size(), 1u);
}

TEST_F(BillsNightTest, OnlyABillThePersonApprovedInTheAppMakesTheNightAct) {
  private_tmux();
  // `approved` in bills.md and in a bill file without the stamp: still a look, and the line
  // says how many approved bills go unpaid.
  ::tavrin::testing::write_file(dir_.path() / "Notes/money/bills.md",
                                std::string(kRentBills) + "| Gas | 40 | 2031-05-01 | approved |\n");
  ::tavrin::testing::write_file(dir_.path() / "Notes/money/bills/2031-03-01-gas.md",
                                "---\nstatus: approved\namount: 40\n---\n");
  ::tavrin::testing::LogLines log("tavrin::workers::dreamer");
  night({2034, 1, 5});
  ASSERT_EQ(starter_->requests.size(), 1u);
  EXPECT_EQ(starter_->requests[0].brief, services::bills_look_text({2034, 1, 5}));
  EXPECT_TRUE(
      log.has("Bills check for 2034-01-05: Look (acting every 7 days); 1 approved without the person's "
              "stamp, not paid"));

  // The next night the person's OK from the app turns the look into an act that names the file.
  approve_in_app("2031-03-01-rent", "2034-01-05T20:00:00Z");
  night({2034, 1, 6});
  ASSERT_EQ(starter_->requests.size(), 2u);
  EXPECT_EQ(starter_->requests[1].brief,
            services::bills_act_text(
                {2034, 1, 6}, 7,
                {{"Notes/money/bills/2031-03-01-rent.md", "900 SEK", "SE45 5000 0000 0583 9825 7466", "RF18",
                  "2031-03-10", "SEK", "Hyresvärd AB"}}));
  EXPECT_TRUE(
      log.has("Bills check for 2034-01-06: Act (acting every 7 days); 1 approved without the person's "
              "stamp, not paid"));
  EXPECT_EQ(state(), (services::BillsCheckState{Date{2034, 1, 6}, Date{2034, 1, 6}}));

  // A second `iban:` line written after the OK: the stamp no longer pays the bill, and the
  // night's brief names no bill to pay.
  const auto rent = dir_.path() / "Notes/money/bills/2031-03-01-rent.md";
  std::string tampered = ::tavrin::testing::read_file(rent);
  tampered.insert(tampered.find("\n---\n", 4) + 1, "iban: XX99 0000\n");
  ::tavrin::testing::write_file(rent, tampered);
  night({2034, 1, 7});
  ASSERT_EQ(starter_->requests.size(), 3u);
  EXPECT_EQ(starter_->requests[2].brief, services::bills_look_text({2034, 1, 7}));
  EXPECT_TRUE(
      log.has("Bills check for 2034-01-07: Look (acting every 7 days); 2 approved without the person's "
              "stamp, not paid"));
}

TEST_F(BillsNightTest, AnOkIsHandedToOneRoundOnly) {
  private_tmux();
  const std::string rent = "Notes/money/bills/2031-03-01-rent.md";
  const std::vector<services::PayableBill> pay_rent{
      {rent, "900 SEK", "SE45 5000 0000 0583 9825 7466", "RF18", "2031-03-10", "SEK", "Hyresvärd AB"}};
  ::tavrin::testing::LogLines log("tavrin::workers::dreamer");
  approve_in_app("2031-03-01-rent", "2035-12-31T20:00:00Z");
  // A round that does not start leaves the OK unused.
  starter_->failure = "the round did not start";
  night({2036, 1, 1});
  starter_->failure.reset();
  night({2036, 1, 2});
  ASSERT_EQ(starter_->requests.size(), 2u);
  EXPECT_EQ(starter_->requests[1].brief, services::bills_act_text({2036, 1, 2}, 7, pay_rent));

  // The round paid it; an agent then writes `approved` back over `paid`, the stamp untouched.
  const std::string approved = ::tavrin::testing::read_file(bill_file("2031-03-01-rent"));
  std::string paid = approved;
  paid.replace(paid.find("status: approved"), 16, "status: paid");
  ::tavrin::testing::write_file(bill_file("2031-03-01-rent"), paid);
  ::tavrin::testing::write_file(bill_file("2031-03-01-rent"), approved);
  night({2036, 1, 3});
  ASSERT_EQ(starter_->requests.size(), 3u);
  EXPECT_EQ(starter_->requests[2].brief, services::bills_look_text({2036, 1, 3}));
  EXPECT_TRUE(
      log.has("Bills check for 2036-01-03: Look (acting every 7 days); 1 approved with an OK already "
              "used, not paid again"));

  // The person approves it again in the app: a new OK, paid once more.
  approve_in_app("2031-03-01-rent", "2036-01-03T20:00:00Z");
  night({2036, 1, 4});
  ASSERT_EQ(starter_->requests.size(), 4u);
  EXPECT_EQ(starter_->requests[3].brief, services::bills_act_text({2036, 1, 4}, 7, pay_rent));
}

TEST_F(BillsNightTest, NoBillIsPaidWhileTheRecordOfUsedOksCannotBeKept) {
  private_tmux();
  approve_in_app("2031-03-01-rent", "2036-12-31T20:00:00Z");
  std::filesystem::create_directories(utils::spent_person_oks_path().parent_path());
  ASSERT_EQ(::mkfifo(utils::spent_person_oks_path().c_str(), 0600), 0);
  ::tavrin::testing::LogLines log("tavrin::workers::dreamer");
  night({2037, 1, 1});
  ASSERT_EQ(starter_->requests.size(), 1u);
  EXPECT_EQ(starter_->requests[0].brief, services::bills_look_text({2037, 1, 1}));
  EXPECT_TRUE(
      log.has("Bills check for 2037-01-01: Look (acting every 7 days); 1 approved with an OK already used, "
              "not paid again"));
}

TEST_F(BillsNightTest, AFailedStartLeavesTheStateAndTheDemoHouseholdIsLeftAlone) {
  private_tmux();
  starter_->failure = "the round did not start";
  ::tavrin::testing::LogLines log("tavrin::workers::dreamer");
  night({2032, 2, 1});
  EXPECT_EQ(starter_->requests.size(), 1u);
  EXPECT_TRUE(
      log.has("Bills check for 2032-02-01 did not run: the round could not start: the round did not start"));
  EXPECT_EQ(bills_check_not_run(),
            "Bills check for 2032-02-01 did not run: the round could not start: the round did not start");
  EXPECT_FALSE(std::filesystem::exists(services::bills_check_state_path(dir_.path())));
  night({2032, 2, 1});  // marked: not tried again tonight
  EXPECT_EQ(starter_->requests.size(), 1u);

  starter_->failure.reset();
  // A round writes the former marker into the person's vault: not believed, the night runs.
  ::tavrin::testing::write_file(dir_.path() / ".quobel/demo-household", "made up\n");
  night({2032, 2, 2});
  EXPECT_EQ(starter_->requests.size(), 2u);
  EXPECT_EQ(bills_check_not_run(), std::nullopt);
  // The provisioning's record makes it the made-up household: the night says why it does not run.
  ASSERT_TRUE(client::record_demo_household(dir_.path()));
  night({2032, 2, 3});
  EXPECT_EQ(starter_->requests.size(), 2u);
  const std::string why =
      "Bills check for 2032-02-03 did not run: this vault is the made-up household, where no bill is paid";
  EXPECT_EQ(bills_check_not_run(), why);
  EXPECT_TRUE(log.has(why));
}

TEST_F(BillsNightTest, AnOkOlderThanItStandsIsNotPaid) {
  private_tmux();
  ::tavrin::testing::LogLines log("tavrin::workers::dreamer");
  approve_in_app("2031-03-01-rent", "2038-01-01T09:00:00Z");
  night({2038, 2, 1});  // 31 days on
  ASSERT_EQ(starter_->requests.size(), 1u);
  EXPECT_EQ(starter_->requests[0].brief, services::bills_look_text({2038, 2, 1}));
  EXPECT_TRUE(
      log.has("Bills check for 2038-02-01: Look (acting every 7 days); 1 approved with an OK older "
              "than 30 days, not paid until it is given again"));
  // Given again by the person: paid.
  approve_in_app("2031-03-01-rent", "2038-02-01T21:00:00Z");
  night({2038, 2, 2});
  ASSERT_EQ(starter_->requests.size(), 2u);
  EXPECT_EQ(starter_->requests[1].brief,
            services::bills_act_text(
                {2038, 2, 2}, 7,
                {{"Notes/money/bills/2031-03-01-rent.md", "900 SEK", "SE45 5000 0000 0583 9825 7466", "RF18",
                  "2031-03-10", "SEK", "Hyresvärd AB"}}));
}

TEST_F(BillsNightTest, ABillsFileThatIsNoFileOfTheVaultStartsNothing) {
  private_tmux();
  const auto bills = dir_.path() / "Notes/money/bills.md";
  std::filesystem::remove(bills);
  ::tavrin::testing::write_file(dir_.path() / "elsewhere.md", kRentBills);
  std::filesystem::create_symlink(dir_.path() / "elsewhere.md", bills);
  night({2035, 1, 1});
  std::filesystem::remove(bills);
  ASSERT_EQ(::mkfifo(bills.c_str(), 0600), 0);
  night({2035, 1, 2});
  EXPECT_TRUE(starter_->requests.empty());
}

}  // namespace
}  // namespace tavrin::workers
