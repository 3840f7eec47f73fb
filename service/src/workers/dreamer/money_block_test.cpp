/*
 * Drives the two checks tick by tick against a vault of files written by each test, then looks at
 * what came out: round requests, log lines and the favours ledger on disk. Most tests use a
 * recording starter, a settable session list and hand-moved clocks; the last one leaves every
 * dependency at its default and starts a real tmux session. The last logged decision and the time
 * of the last open-ask start belong to the process and outlive a test. A test that expects a
 * decision line therefore needs a period or decision other than the last one logged, and one that
 * expects an open-ask start needs a steady clock well past the last start.
 */
#include "workers/dreamer/money_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>

#include "client/demo_households.h"
#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/recording_round_starter.h"
#include "services/config_folder_test_fixture.h"
#include "services/favour_ask/favours_file.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "time/rfc3339.h"

using ::testing::HasSubstr;

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
namespace agents = integrations::agents;
using namespace std::chrono_literals;

// The checks with a stand-in round starter, a session listing the test sets and clocks it moves.
class MoneyBlockTest : public testing::ConfigFolderTest {
 protected:
  MoneyBlockTest() : ConfigFolderTest("money-block") {
    // The open-ask throttle is the process's: each test's steady clock starts far after the last's.
    static int tests = 0;
    // The first test starts at 20,000 hours, the second at 40,000, so the 300 seconds from an
    // earlier test's start have passed whatever order the tests run in. With a steady clock that
    // counts nanoseconds in 64 bits, the product overflows after 128 tests in one process.
    steady_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(20'000) * ++tests;
    // The pointer is copied here, so a test changes the starter's behaviour through the shared
    // object (`starter_->failure`); assigning a new one to `starter_` would not reach the checks.
    deps_.starter = starter_;
    // Captures the fixture, not the values: what a test puts in `sessions_` or `listable_` counts
    // from the next tick on.
    deps_.favour.list_sessions = [this]() -> Result<std::vector<std::string>> {
      if (!listable_) return fail("tmux could not be started");
      return sessions_;
    };
    deps_.now = [this] { return now_; };
    deps_.monotonic = [this] { return steady_; };
  }

  void write(const std::string& relative, std::string_view text) const {
    tavrin::testing::write_file(vault_ / relative, text);
  }
  void tick() const { money_block_check(vault_, "/usr/bin/claude", deps_); }
  // Both clocks move on together.
  void later(std::chrono::seconds by) {
    // An ask's age is measured on this clock and the throttle on the steady one, so moving just
    // one of them would age asks without releasing the throttle, or the other way round.
    now_ = timefmt::Instant{now_.seconds + by.count(), now_.nanos};
    steady_ += by;
  }
  // An ask saved `ago` before the test's now.
  std::string ask(std::chrono::seconds ago, std::string_view status_line = "status: open") const {
    // The time is relative to `now_` at the moment of the call: at 12:00:00, `ask(30s)` gives
    // 11:59:30. A saved ask then ages as `later` moves the clock. The status line goes in
    // untouched so that a test can vary its quoting and indentation.
    return "---\nasked_at: " + timefmt::format_rfc3339(timefmt::Instant{now_.seconds - ago.count(), 0}) +
           "\n" + std::string(status_line) + "\n---\n\nWhat was the power bill in March?\n";
  }
  // Holds failed starts as well as successful ones, so a count here is the number of attempts.
  std::vector<agents::RoundRequest>& requests() const { return starter_->requests; }
  services::Ledger ledger() const { return services::load_favours_ledger(vault_); }

  std::shared_ptr<agents::RecordingRoundStarter> starter_ = std::make_shared<agents::RecordingRoundStarter>();
  MoneyBlockDeps deps_;
  std::vector<std::string> sessions_;
  bool listable_ = true;
  timefmt::Instant now_ = timefmt::parse_rfc3339("2026-05-01T12:00:00Z")->instant();
  std::chrono::steady_clock::time_point steady_;
};

TEST_F(MoneyBlockTest, ALiveRoundHoldsTheAskUntilItEnds) {
  write("Notes/money/accepted.md", "- 2026-01\n");
  write("Notes/money/rows/2026-01.md", "| Date | Payee |\n|---|---|\n| 01-02 | Rent |\n| 01-03 | Power |\n");
  sessions_ = {"qbl-dreamer-money-round-v0000000a-1"};
  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron");
  tick();
  // The same period and decision as the tick before, so it adds no second line to the log.
  tick();
  EXPECT_EQ(log.take(), std::vector<std::string>{"Money favour ask for 2026-01: run_live"});
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(ledger().asks.empty());

  sessions_.clear();
  tick();
  EXPECT_EQ(log.take(), std::vector<std::string>{"Money favour ask for 2026-01: ask"});
  ASSERT_EQ(requests().size(), 1u);
  const auto& started = requests()[0];
  EXPECT_EQ(started.cadence, "after-close");
  EXPECT_EQ(started.period, "2026-01");
  EXPECT_EQ(started.agent_cli, "/usr/bin/claude");
  // The check composes its brief after writing the ledger entry, so composing it again here works
  // from the same ledger.
  EXPECT_EQ(started.brief, after_close_brief(vault_, "2026-01"));
  EXPECT_THAT(*started.brief, HasSubstr("- Transactions in the ledger: 2\n"));
  ASSERT_EQ(ledger().asks.size(), 1u);
  EXPECT_EQ(ledger().asks[0].period, "2026-01");
  // The 2 is the number of rows in the month's table, without its header and separator lines; the
  // brief shows the same count.
  EXPECT_EQ(ledger().asks[0].facts, (services::Facts{std::nullopt, 0, 2, 0, 0, 0, std::nullopt}));
  EXPECT_EQ(ledger().asks[0].what, std::nullopt);

  // Asked: later ticks leave the period alone.
  tick();
  EXPECT_EQ(requests().size(), 1u);
  // An `already_asked` decision would differ from the last logged `ask` and so give a line. The
  // empty log shows that the check ended earlier, with no period pending.
  EXPECT_TRUE(log.take().empty());
}

TEST_F(MoneyBlockTest, AnAskThatCannotBeRecordedStartsNoRoundAndIsTriedAgain) {
  write("Notes/money/accepted.md", "- 2026-02\n");
  const std::string unreadable = "---\nasks: [\n---\nThe person's own notes.\n";
  write("Notes/money/favours.md", unreadable);
  tavrin::testing::LogLines warnings("tavrin::workers::dreamer_cron", log::Level::warn);
  tick();
  tick();
  const auto lines = warnings.take();
  // One warning for each tick: only the decision line is kept from repeating, not the failure to
  // record.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Money favour ask for 2026-02: could not record it: ")) << lines[0];
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(tavrin::testing::read_file(vault_ / "Notes/money/favours.md"), unreadable);

  fs::remove(vault_ / "Notes/money/favours.md");
  // The clocks have not moved since the failed attempts. The after-close check has no throttle, so
  // the first tick that can write the ledger starts the round.
  tick();
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_TRUE(warnings.take().empty());
}

TEST_F(MoneyBlockTest, AFailedStartKeepsTheLedgerEntrySoThePeriodIsNotAskedAgain) {
  write("Notes/money/accepted.md", "- 2026-03\n");
  starter_->failure = "the round did not start";
  tavrin::testing::LogLines warnings("tavrin::workers::dreamer_cron", log::Level::warn);
  tick();
  EXPECT_EQ(warnings.take(),
            std::vector<std::string>{
                "Money favour ask for 2026-03: could not spawn the session: the round did not start"});
  ASSERT_EQ(ledger().asks.size(), 1u);
  starter_->failure.reset();
  tick();
  // The one request is the failed start; the second tick made no attempt although the starter
  // would now succeed.
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_EQ(favour_ask_decision({}, vault_, "2026-03", false, deps_.favour),
            FavourAskDecision::already_asked);
}

TEST_F(MoneyBlockTest, TheMadeUpHouseholdIsNeitherAskedNorRecorded) {
  ASSERT_TRUE(client::record_demo_household(vault_));
  write("Notes/money/accepted.md", "- 2026-03\n");
  // Five minutes old, so without the household's early return both checks would have something to
  // start.
  write("Notes/money/asks/a.md", ask(5min));
  tick();
  EXPECT_TRUE(requests().empty());
  EXPECT_FALSE(fs::exists(vault_ / "Notes/money/favours.md"));
}

TEST_F(MoneyBlockTest, AnUnreadableConfigurationSkipsOnlyTheAfterCloseCheck) {
  write("Notes/money/accepted.md", "- 2026-04\n");
  write("Notes/money/asks/a.md", ask(120s));
  tavrin::testing::write_file(services::app_config_file_path().value(), "{ not json");
  // Without this a configuration loaded earlier could still be served from the cache, and the
  // broken file would go unread.
  services::invalidate_app_config_cache();
  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron");
  tick();
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "An ask in a set's asks/ is still open with no round running — starting one"});
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].cadence, "money-round");
  EXPECT_TRUE(ledger().asks.empty());
}

TEST_F(MoneyBlockTest, AnOpenAskStartsAMoneyRoundOnceItIsAMinuteOldAtMostEveryFiveMinutes) {
  write("Notes/money/asks/power.md", ask(30s));
  // An hour old and open, but passed over for its extension; only `.md` files are read as asks.
  write("Notes/money/asks/notes.txt", ask(3600s));
  tick();
  EXPECT_TRUE(requests().empty());

  // The ask is now 90 seconds old, past the one minute it must have been open.
  later(60s);
  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron");
  tick();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0], (agents::RoundRequest{"money-round", std::nullopt, std::nullopt, std::nullopt,
                                                 "/usr/bin/claude"}));
  EXPECT_TRUE(log.has("An ask in a set's asks/ is still open with no round running — starting one"));

  // The ask is still open a minute later, and no round shows yet: the throttle holds.
  later(60s);
  tick();
  EXPECT_EQ(requests().size(), 1u);
  // While a money round runs it will find the ask; a round of another cadence does not count.
  later(300s);
  // The live round ends the check before the throttle is looked at, so this tick does not restart
  // the 300 seconds. The next one, on the same clock, is 360 seconds after the first start and
  // goes ahead.
  sessions_ = {"qbl-dreamer-money-round-v0000000a-2"};
  tick();
  EXPECT_EQ(requests().size(), 1u);
  sessions_ = {"qbl-dreamer-after-close-2026-04-v0000000a-3"};
  tick();
  EXPECT_EQ(requests().size(), 2u);

  // A start that fails waits its five minutes too; a listing that fails shows no money round.
  starter_->failure = "the round did not start";
  listable_ = false;
  // Exactly 300 seconds after the second start, which is enough: the throttle holds only while
  // less than that has passed.
  later(300s);
  tavrin::testing::LogLines warnings("tavrin::workers::dreamer_cron", log::Level::warn);
  tick();
  later(299s);
  tick();
  EXPECT_EQ(requests().size(), 3u);
  EXPECT_EQ(warnings.lines(),
            std::vector<std::string>{"Could not start a round for an open ask: the round did not start"});
  // 299 and 1 make 300 seconds since the failed start, so the fourth attempt is made.
  later(1s);
  tick();
  EXPECT_EQ(requests().size(), 4u);
}

TEST_F(MoneyBlockTest, OnlyAnUnindentedStatusOfOpenIsOpen) {
  const std::pair<std::string_view, bool> cases[] = {
      {"status: \"open\"", true},
      {"  status: open", false},
      {"status: done", false},
      {"status: open-ish", false},
  };
  for (const auto& [status, starts] : cases) {
    SCOPED_TRACE(status);
    // Steps past the throttle before each case. Otherwise the start in the first case would hold
    // back the next ones, and they would pass whatever their status line said.
    later(301s);
    const std::size_t before = requests().size();
    write("Notes/money/asks/q.md", ask(120s, status));
    tick();
    EXPECT_EQ(requests().size() - before, starts ? 1u : 0u);
  }
  // An ask without a readable time is never open, nor is one that cannot be read as a file.
  later(301s);
  write("Notes/money/asks/q.md", "---\nstatus: open\nasked_at: yesterday\n---\n");
  fs::create_directories(vault_ / "Notes/money/asks/dir.md");
  // Opening a FIFO for reading normally waits for a writer, so a reader that did not turn it away
  // would hang the tick here.
  ASSERT_EQ(::mkfifo((vault_ / "Notes/money/asks/fifo.md").c_str(), 0600), 0);
  const auto outside = root_ / "outside-ask.md";
  tavrin::testing::write_file(outside, ask(120s));
  // The target is a valid open ask two minutes old, so following the link out of the vault would
  // start a round.
  fs::create_symlink(outside, vault_ / "Notes/money/asks/link.md");
  const std::size_t before = requests().size();
  tick();
  EXPECT_EQ(requests().size(), before);
}

TEST_F(MoneyBlockTest, AnOpenAskInANamedSetCountsWithoutTheDefaultAsksFolder) {
  write("Notes/money/sets/harbour.md", "---\nname: Harbour Tools\n---\n");
  // A set with no asks folder. Listing a folder that is missing sets the error code and counts as
  // no open ask, so the search goes on to the other sets.
  write("Notes/money/sets/attic.md", "---\nname: Attic\n---\n");
  write("Notes/money/harbour/asks/q.md", ask(90s));
  ASSERT_FALSE(fs::exists(vault_ / "Notes/money/asks"));
  tick();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].cadence, "money-round");
}

TEST_F(MoneyBlockTest, TheMapBlockAsksAboutTheNewestMapMonth) {
  // The period comes from `last_scan`, giving 2025-04, and not from the March date of the first
  // scan.
  write("Notes/brimlo/maps/acme/map.md", "---\nfirst_scan: done 2025-03-14\nlast_scan: 2025-04-02\n---\n");
  write("Notes/brimlo/maps/acme/parties/ada.md", "x");
  deps_.favour.edition = FavourEdition{.keeps_growth_maps = true};
  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron");
  map_block_check(vault_, "/usr/bin/claude", deps_);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Map favour ask for 2025-04: ask"});
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].cadence, "after-close");
  EXPECT_EQ(requests()[0].period, "2025-04");
  EXPECT_THAT(*requests()[0].brief, HasSubstr("- People and organisations on the map: 1\n"));
  // This edition keeps no maps: the same vault asks nothing.
  deps_.favour.edition = kFavourEdition;
  // The scan moves to May because April is in the ledger by now; a new month is needed for the
  // check to reach a decision again.
  write("Notes/brimlo/maps/acme/map.md", "---\nfirst_scan: done 2025-03-14\nlast_scan: 2025-05-02\n---\n");
  map_block_check(vault_, "/usr/bin/claude", deps_);
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_EQ(log.lines().back(), "Map favour ask for 2025-05: not_closed");
}

// Real tmux on a private server with the stand-in agent linked as "claude".
class MoneyBlockRoundTest : public tavrin::testing::AgentSessionTest {
 protected:
  MoneyBlockRoundTest() : AgentSessionTest("money-block-round") {}
  void SetUp() override {
    AgentSessionTest::SetUp();
    agent_log_.emplace("FAKE_AGENT_LOG", log_.string());
    std::ofstream(root_ / "home" / ".claude.json") << R"({"hasCompletedOnboarding": true})";
    fs::create_directories(vault_ / ".quobel");
    std::ofstream(vault_ / ".quobel" / "browser-handover.json")
        << R"({"acceptedAt": "2026-12-18T10:00:00Z"})";
  }
  std::optional<tavrin::testing::ScopedEnv> agent_log_;
};

TEST_F(MoneyBlockRoundTest, AnAcceptedMonthStartsItsAfterCloseRoundOnce) {
  // Two months are accepted and one round starts, for the later month. The words after 2026-05 do
  // not stop the line from counting.
  tavrin::testing::write_file(vault_ / "Notes/money/accepted.md",
                              "# Accepted\n\n- 2026-04\n- 2026-05 looks right\n");
  tavrin::testing::write_file(vault_ / "Notes/money/rows/2026-05.md",
                              "| Date | Payee | Amount |\n|---|---|---|\n| 05-01 | Rent | 900 |\n");
  const std::string claude = (bin_ / "claude").string();
  money_block_check(vault_, claude);

  const auto sessions = round_sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].starts_with("qbl-dreamer-after-close-2026-05-" + tag_ + "-")) << sessions[0];
  // The session is listed before the agent has its prompt, so the prompt has to be waited for.
  ASSERT_TRUE(wait_until([&] { return !prompt_of(sessions[0]).empty(); }));
  const std::string prompt = prompt_of(sessions[0]);
  EXPECT_THAT(prompt, HasSubstr("The person has just confirmed that **2026-05** is accounted for."));
  EXPECT_THAT(
      prompt,
      HasSubstr("- Days from first activity to close: unknown (do not guess, and do not mention a duration)\n"
                "- Times it stopped and asked you: 0\n- Transactions in the ledger: 1\n"))
      << prompt;
  // This ask is already in the ledger when the brief is composed, so the sentence also shows that
  // the brief does not count the ask it is written for.
  EXPECT_THAT(prompt, HasSubstr("You have never asked this person for anything before."));

  const auto ledger = services::load_favours_ledger(vault_);
  ASSERT_EQ(ledger.asks.size(), 1u);
  EXPECT_EQ(ledger.asks[0].period, "2026-05");
  // The time is written in UTC as `+00:00`, not `Z`, with no fraction or one of 3, 6 or 9 digits.
  EXPECT_TRUE(
      std::regex_match(ledger.asks[0].asked_at,
                       std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << ledger.asks[0].asked_at;

  money_block_check(vault_, claude);
  EXPECT_EQ(round_sessions(), sessions);
  // Compares the whole ledger, so a second check that added an entry or changed the time of the
  // first would show.
  EXPECT_EQ(services::load_favours_ledger(vault_), ledger);
}

}  // namespace
}  // namespace tavrin::workers
