#include "workers/dreamer/round_trigger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <mutex>
#include <regex>

#include "client/demo_households.h"
#include "integrations/agents/round_launch.h"
#include "integrations/agents/session_names.h"
#include "services/consent_gate/consent_gate.h"
#include "testing/log_lines.h"
#include "testing/scoped_env.h"
#include "time/rfc3339.h"
#include "utils/global_event.h"
#include "workers/dreamer/round_test_fixture.h"

using ::testing::HasSubstr;

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct CadenceCase {
  std::string_view text;
  std::optional<DreamerCadence> cadence;
};

TEST(ParseCadence, ReadsWireNamesAndOlderSpellingsLowerCasedButNotTrimmed) {
  // `Daily` and `map-scan` are older names for narrative and growth_round. Case is folded and an
  // underscore reads as a dash, but a space is never repaired, so " daily" and "growth round" give
  // no cadence.
  const CadenceCase cases[] = {
      {"narrative", DreamerCadence::narrative},
      {"Daily", DreamerCadence::narrative},
      {"DAILY", DreamerCadence::narrative},
      {" daily", std::nullopt},
      {"money_round", DreamerCadence::money_round},
      {"Period-Close", DreamerCadence::period_close},
      {"map-scan", DreamerCadence::growth_round},
      {"MAP_SCAN", DreamerCadence::growth_round},
      {"studio", DreamerCadence::studio},
      {"growth round", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cadence(c.text), c.cadence) << c.text;
}

struct BaseNameCase {
  DreamerCadence cadence;
  std::optional<std::string> period, map;
  std::string_view name;
};

TEST(RoundSessionBaseName, KeepsOnlyARealPeriodAndAKebabMap) {
  // `2025-q2` keeps its lower case and a bare year counts as a period, while `March` and `Acme
  // Shop` vanish without an error. The last case has both parts and fixes their order: period
  // after one dash, then map after two.
  const BaseNameCase cases[] = {
      {DreamerCadence::money_round, std::nullopt, std::nullopt, "dreamer-money-round"},
      {DreamerCadence::period_close, " 2025-03 ", std::nullopt, "dreamer-period-close-2025-03"},
      {DreamerCadence::period_close, "March", std::nullopt, "dreamer-period-close"},
      {DreamerCadence::period_close, "2025-q2", std::nullopt, "dreamer-period-close-2025-q2"},
      {DreamerCadence::growth_round, std::nullopt, "acme-shop", "dreamer-growth-round--acme-shop"},
      {DreamerCadence::growth_round, std::nullopt, "Acme Shop", "dreamer-growth-round"},
      {DreamerCadence::money_round, "2025", "a", "dreamer-money-round-2025--a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(round_session_base_name(c.cadence, c.period, c.map), c.name) << c.name;
}

// What the bus saw, in order; the process's publisher is this one for the whole test program.
std::mutex events_mu;
// Guarded by events_mu, since the two-caller test publishes from threads other than the test's
// own.
std::vector<std::pair<std::string, json>> seen_events;
void capture_event(std::string_view name, json payload) {
  std::lock_guard lock(events_mu);
  seen_events.emplace_back(name, std::move(payload));
}

// Real tmux on a private server with the stand-in agent linked as "claude".
class RoundTriggerTest : public tavrin::testing::DreamerRoundTest {
 protected:
  RoundTriggerTest() : DreamerRoundTest("round-trigger") {}
  void SetUp() override {
    DreamerRoundTest::SetUp();
    utils::set_global_event_publisher(&capture_event);
    // The list outlives a single test; left filled, it would put earlier tests' events into the
    // exact comparisons below.
    std::lock_guard lock(events_mu);
    seen_events.clear();
  }

  RoundStartRequest request(std::string cadence) const {
    RoundStartRequest r;
    r.vault = vault_;
    r.agent_program = (bin_ / "claude").string();
    r.cadence = std::move(cadence);
    return r;
  }
  // Returns a copy made under the lock, so a comparison cannot race with a publisher.
  static std::vector<std::pair<std::string, json>> events() {
    std::lock_guard lock(events_mu);
    return seen_events;
  }
};

TEST_F(RoundTriggerTest, AMoneyRoundStartsOnceAndIsAdoptedAfterwards) {
  accept();
  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron");
  // The request says `money_round`, yet the answer has `MoneyRound` and the session `money-round`,
  // because both are built from the parsed cadence and not from the caller's spelling.
  auto started = trigger_dreamer_round(request("money_round"));
  ASSERT_TRUE(started) << started.error().to_string();
  EXPECT_EQ(*started, "Dreamer session spawned (cadence=MoneyRound)");
  const auto sessions = round_sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const std::string session = sessions[0];
  EXPECT_TRUE(session.starts_with("qbl-dreamer-money-round-" + tag_ + "-")) << session;

  // The agent runs in its own tmux session, so the trigger may return before the prompt can be
  // read; hence the polling.
  ASSERT_TRUE(wait_until([&] { return !prompt_of(session).empty(); }));
  const std::string prompt = prompt_of(session);
  EXPECT_THAT(prompt, HasSubstr("## Money round ("));
  const std::string args_line =
      "\n\nYour arguments file for the app's tools is `.tmp/args-dreamer-money-round.json`.";
  // The prompt is cut right after this line and rebuilt with full_round_prompt; equality then
  // shows that nothing slipped in between the brief and the launch's sections.
  const auto at = prompt.find(args_line);
  ASSERT_NE(at, std::string::npos);
  // The line ends the brief: what follows is the launch's own tool and completion sections.
  EXPECT_EQ(prompt, integrations::agents::full_round_prompt(
                        prompt.substr(0, at + args_line.size()),
                        integrations::agents::completion_sentinel_path(session)->string()));

  // Checks order and count as well as content. The first event carries an object with the cadence,
  // the second the bare session name.
  EXPECT_EQ(events(),
            (std::vector<std::pair<std::string, json>>{{"dreamer-started", {{"cadence", "MoneyRound"}}},
                                                       {"dreamer-spawned", json(session)}}));
  EXPECT_TRUE(log.has("Dreamer trigger for cadence: MoneyRound (era: None)"));
  EXPECT_TRUE(log.has("Dreamer session spawned: " + session));

  // Any spelling of the cadence, with or without a period, finds the live round.
  for (const char* again : {"money-round", "Money_Round"}) {
    auto r = request(again);
    // The live round has no period in its name, and periods are compared only when both sides name
    // one, so asking for 2025-03 still finds it.
    r.period = "2025-03";
    auto adopted = trigger_dreamer_round(r);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(*adopted, "Already running: " + session);
  }
  // Adoption publishes nothing, so the two events of the first start remain the only ones.
  EXPECT_EQ(events().size(), 2u);
  EXPECT_EQ(round_sessions().size(), 1u);
}

TEST_F(RoundTriggerTest, TwoCallersAtOnceStartOneRound) {
  accept();
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  // Both threads wait on one shared future, so set_value releases them together and makes an
  // overlap likely. The later caller is caught by the early look or by the one under the launch
  // lock; the answer is the same, so the test holds for either timing.
  auto call = [&] {
    gate.wait();
    return trigger_dreamer_round(request("detective"));
  };
  auto one = std::async(std::launch::async, call);
  auto two = std::async(std::launch::async, call);
  go.set_value();
  auto a = one.get();
  auto b = two.get();
  ASSERT_TRUE(a && b);
  const auto sessions = round_sessions();
  ASSERT_EQ(sessions.size(), 1u);
  // Which caller wins is open, so the answers are sorted before the comparison; "Already" comes
  // before "Dreamer".
  std::vector<std::string> answers = {*a, *b};
  std::ranges::sort(answers);
  EXPECT_EQ(answers, (std::vector<std::string>{"Already running: " + sessions[0],
                                               "Dreamer session spawned (cadence=Detective)"}));
}

TEST_F(RoundTriggerTest, RefusalsStartNothingAndPublishNothing) {
  tavrin::testing::LogLines log("tavrin::workers::dreamer_cron");
  // No acceptance yet: the consent gate's refusal.
  auto refused = trigger_dreamer_round(request("money-round"));
  ASSERT_FALSE(refused);
  // The gate's error is passed on as it is, without the context that a failed launch gets.
  EXPECT_EQ(refused.error().to_string(), services::require_agent_consent(vault_).error().to_string());

  accept();
  auto unknown = trigger_dreamer_round(request(" daily"));
  ASSERT_FALSE(unknown);
  // The two spaces are right: one belongs to the message and one to the cadence, which is quoted
  // as received.
  EXPECT_EQ(unknown.error().to_string(), "unknown dreamer cadence  daily");
  EXPECT_TRUE(log.has("Refusing unknown dreamer cadence  daily: add an arm to parse_cadence"));

  // A launch the session layer refuses: an error under the start's context, and nothing
  // recorded or logged for a round without a period.
  fs::create_directories(vault_ / ".claude");
  // With this hook in the vault's settings the launch is turned down, so the request passes the
  // cadence and consent checks and fails only at the last step.
  std::ofstream(vault_ / ".claude" / "settings.json")
      << R"({"hooks": {"PreToolUse": [{"hooks": [{"type": "command", "command": "true"}]}]}})";
  // Captures at warn level, so the info lines of a start do not count here, whereas a failure to
  // record an interruption would.
  tavrin::testing::LogLines warnings("tavrin::workers::dreamer_cron", log::Level::warn);
  auto failed = trigger_dreamer_round(request("weekly"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().to_string().starts_with("Failed to spawn dreamer session: "))
      << failed.error().to_string();
  EXPECT_TRUE(warnings.lines().empty());
  // The consent and cadence refusals above published nothing; the one event is from the weekly
  // round, announced before its launch failed.
  EXPECT_EQ(events(),
            (std::vector<std::pair<std::string, json>>{{"dreamer-started", {{"cadence", "Weekly"}}}}));
  // The same failure of a round about a period is an interruption of that period's close run.
  fs::create_directories(vault_ / "Notes/bookkeeping/2026-05");
  std::ofstream(vault_ / "Notes/bookkeeping/2026-05/run.md") << "---\nstatus: running\n---\n";
  auto close = request("period_close");
  // The spaces show that the run's folder is found by the normalized period and not by the raw
  // text.
  close.period = " 2026-05 ";
  ASSERT_FALSE(trigger_dreamer_round(close));
  std::ifstream run(vault_ / "Notes/bookkeeping/2026-05/run.md");
  const std::string run_text(std::istreambuf_iterator<char>(run), {});
  std::smatch m;
  // The value is a JSON list inside a single-quoted YAML string; the two groups pick out the
  // started and stopped times.
  ASSERT_TRUE(std::regex_search(
      run_text, m, std::regex(R"re(interruptions: '\[\{"started":"([^"]+)","stopped":"([^"]+)"\}\]')re")))
      << run_text;
  const auto launched = timefmt::parse_rfc3339(m[1].str()), stopped = timefmt::parse_rfc3339(m[2].str());
  ASSERT_TRUE(launched && stopped);
  // Equal times are allowed, since a launch refused at once can start and stop within the same
  // printed unit.
  EXPECT_LE(launched->instant(), stopped->instant());
  EXPECT_TRUE(warnings.lines().empty());
  // With the settings file gone, the launch refusal can no longer play a part in what follows.
  fs::remove(vault_ / ".claude" / "settings.json");

  // The demo household: refused before anything is logged or published.
  ASSERT_TRUE(client::record_demo_household(vault_));
  // Drops the lines gathered so far, so the emptiness check below covers the demo call alone.
  log.take();
  auto demo = trigger_dreamer_round(request("money-round"));
  ASSERT_FALSE(demo);
  EXPECT_EQ(demo.error().to_string(), kDemoHouseholdRefusal);
  EXPECT_TRUE(log.lines().empty());
  // These are the "dreamer-started" events of the weekly and period_close attempts; the demo call
  // adds none.
  EXPECT_EQ(events().size(), 2u);
  EXPECT_TRUE(round_sessions().empty());
}

struct LiveCase {
  std::string_view cadence;
  std::optional<std::string> period, map;
  std::optional<std::string_view> found;  // the live session's cadence part
};

TEST_F(RoundTriggerTest, ALiveRoundMatchesByCadenceMapAndAPeriodBothName) {
  // Started straight through the fixture, so no consent is needed and the names can carry a chosen
  // period and map.
  start_fake(round_name("money-round-2025-03"));
  start_fake(round_name("growth-round--a"));
  // The order of the listing is not relied on; the two sessions are told apart by name.
  const std::string money =
      round_sessions()[0].starts_with("qbl-dreamer-money") ? round_sessions()[0] : round_sessions()[1];
  const std::string growth = money == round_sessions()[0] ? round_sessions()[1] : round_sessions()[0];
  // A map has to agree even when absent, while a missing period is no obstacle: growth-round
  // without a map misses the `a` round, yet money-round without a period finds the 2025-03 one.
  const LiveCase cases[] = {
      {"money-round", std::nullopt, std::nullopt, "money"},
      {"money_round", "2025-03", std::nullopt, "money"},
      {"money-round", "2025-04", std::nullopt, std::nullopt},
      {"growth-round", std::nullopt, std::nullopt, std::nullopt},
      {"growth-round", std::nullopt, "a", "growth"},
      // Sessions carry the cadence's wire name, so the older name finds them too.
      {"map-scan", std::nullopt, "a", "growth"},
      {"money-round", std::nullopt, "a", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = find_running_round_session(c.cadence, c.period, c.map);
    // The table holds labels because the full session names are known only at run time.
    const std::optional<std::string> expected =
        c.found ? std::optional(*c.found == "money" ? money : growth) : std::nullopt;
    EXPECT_EQ(found, expected) << c.cadence << " " << c.period.value_or("-") << " " << c.map.value_or("-");
  }
}

}  // namespace
}  // namespace tavrin::workers
