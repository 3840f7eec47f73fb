// The round trigger with stand-ins for the live rounds, the agent program and the round starter:
// refusals in their order, the period-close header, the round's map and instruction, the job's
// events and the wait for its report.
#include "daemon/dreamer_trigger/dreamer_trigger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <sys/stat.h>

#include "client/demo_households.h"
#include "daemon/dreamer_trigger/trigger_test_fixture.h"
#include "daemon/dreamer_trigger/trigger_texts.h"
#include "integrations/agents/agent_cli.h"
#include "services/period_close/period_close_files.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "utils/files/beneath.h"
#include "workers/dreamer/favour_asks.h"

namespace tavrin::daemon::dreamer_trigger {
namespace {

namespace fs = std::filesystem;
namespace pc = services::period_close;
using nlohmann::json;
using test_support::TriggerStandins;
using test_support::TriggerTest;

class TriggerOperationTest : public TriggerTest {
 protected:
  std::vector<std::string> vault_files() {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(vault_)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // run.md holds the header of a run that is starting.
  void expect_starting(const fs::path& run, std::string_view name) {
    const auto header = pc::read_period_close_run_file(run);
    EXPECT_TRUE(pc::frontmatter_string_is(header, "phase", "confirm")) << name;
    EXPECT_TRUE(pc::frontmatter_string_is(header, "status", "running")) << name;
    EXPECT_TRUE(pc::frontmatter_string_is(header, "current_activity", "Starting…")) << name;
  }
};

TEST_F(TriggerOperationTest, AnEmptyRequestStartsANarrativeRoundAndReportsItsJob) {
  EXPECT_EQ(trigger({}),
            json::parse(R"({"cadence":"narrative","map":null,"message":"Started a new narrative round.",
                                         "ok":true,"outcome":"started"})"));
  EXPECT_EQ(
      events_until("dreamer-trigger-complete"),
      (std::vector<std::string>{
          R"(dreamer-trigger-started {"cadence":"narrative"})",
          R"x(dreamer-trigger-complete {"cadence":"narrative","message":"Dreamer session spawned (cadence=Narrative)"})x"}));
  ASSERT_EQ(standins_.starts.size(), 1u);
  const auto& start = standins_.starts[0];
  EXPECT_EQ(start.cadence, "narrative");
  EXPECT_EQ(start.vault, vault_);
  EXPECT_EQ(start.agent_program, "/opt/agents/claude");
  EXPECT_FALSE(start.brief || start.period || start.map || start.era);
  EXPECT_EQ(standins_.lookups, std::vector<std::string>{"narrative|-|-"});
}

TEST_F(TriggerOperationTest, RefusalsComeInOrderAndTouchNothing) {
  // No agent program: the configured engine's install hint, after the look for a live round.
  standins_.program.reset();
  EXPECT_EQ(trigger({}), (json{{"ok", false}, {"error", integrations::agents::agent_cli_missing_message()}}));
  EXPECT_EQ(standins_.program_lookups, 1);

  // Consent pending: the gate's reply as it is, before any run file is read or written.
  fs::remove(vault_ / ".quobel" / "browser-handover.json");
  const json consent = trigger({.cadence = "period-close", .period = "2026-05"});
  EXPECT_EQ(consent.value("refused", ""), "consent-pending");
  EXPECT_EQ(consent.value("ok", true), false);

  // The demo household: refused before consent, nothing looked up or written, whatever the cadence.
  ASSERT_TRUE(client::record_demo_household(vault_));
  const auto before = vault_files();
  for (const std::string cadence : {"narrative", "period-close", "after-close"})
    EXPECT_EQ(
        trigger({.cadence = cadence, .period = "2026-05", .note = "hi"}),
        (json{{"ok", false},
              {"refused", "demo-household"},
              {"error", "this is the made-up demo household: it has no bank, so nothing is run in it"}}))
        << cadence;
  EXPECT_EQ(vault_files(), before);
  EXPECT_EQ(standins_.lookups.size(), 1u);
  EXPECT_EQ(standins_.program_lookups, 1);
  EXPECT_TRUE(standins_.starts.empty());

  // A configuration that does not load: its outermost message, before anything else.
  auto file = services::app_config_file_path();
  ASSERT_TRUE(file);
  std::ofstream(*file, std::ios::trunc) << "{ not json";
  services::invalidate_app_config_cache();
  const json broken = trigger({});
  EXPECT_EQ(broken.value("ok", true), false);
  EXPECT_FALSE(broken.value("error", "").empty());
  EXPECT_FALSE(broken.contains("refused"));
}

struct RunHeaderCase {
  std::string_view name;
  std::string cadence;
  std::optional<std::string> period, books;
  std::optional<std::string> before;  // run.md's text, none for no file
  bool rewritten;
};

TEST_F(TriggerOperationTest, APeriodCloseRequestMarksItsRunStartingUnlessOneIsInProgress) {
  const std::string done =
      "---\nkind: period_close_run\nperiod: 2026-05\nphase: closed\nstatus: done\n---\n\nx\n";
  const std::string running = "---\nkind: period_close_run\nperiod: 2026-05\nstatus: running\n---\n\nx\n";
  const RunHeaderCase cases[] = {
      {"no run yet", "period-close", "2026-05", std::nullopt, std::nullopt, true},
      {"a run that is done", "period_close", "2026-05", std::nullopt, done, true},
      {"a run with an empty status", "period-close", "2026-05", std::nullopt, "---\nstatus: \n---\n", true},
      {"a run in progress", "period-close", "2026-05", std::nullopt, running, false},
      {"a named set of books", "period-close", "2026-05", "household", std::nullopt, true},
      {"no period", "period-close", std::nullopt, std::nullopt, std::nullopt, false},
      {"another cadence", "money-round", "2026-05", std::nullopt, std::nullopt, false},
      {"a period that is no period", "period-close", "../../x", std::nullopt, std::nullopt, false},
      {"books that are no name", "period-close", "2026-05", "../up", std::nullopt, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(vault_ / "Notes");
    const fs::path run = pc::run_md_path(vault_, c.books && !c.books->empty() ? c.books : std::nullopt,
                                         c.period.value_or("2026-05"));
    if (c.before) tavrin::testing::write_file(run, *c.before);
    const auto before = vault_files();
    EXPECT_EQ(trigger({.cadence = c.cadence, .period = c.period, .books = c.books}).value("outcome", ""),
              "started")
        << c.name;
    if (!c.rewritten) {
      EXPECT_EQ(vault_files(), before) << c.name;
      if (c.before) {
        EXPECT_EQ(tavrin::testing::read_file(run), *c.before) << c.name;
      }
      continue;
    }
    expect_starting(run, c.name);
  }
}

TEST_F(TriggerOperationTest, ARunFileThatIsNoPlainFileOfTheVaultReadsAsNone) {
  // A FIFO is not waited on, and a link out of the vault, guarded as the service guards it, is
  // neither read nor written through.
  utils::set_guarded_folders({vault_});
  struct Unguard {
    ~Unguard() { utils::set_guarded_folders({}); }
  } unguard;
  const fs::path run = pc::run_md_path(vault_, std::nullopt, "2026-05");
  fs::create_directories(run.parent_path());
  ASSERT_EQ(::mkfifo(run.c_str(), 0600), 0);
  EXPECT_EQ(trigger({.cadence = "period-close", .period = "2026-05"}).value("outcome", ""), "started");
  expect_starting(run, "fifo");

  const fs::path outside = scratch_ / "outside.md";
  const std::string running = "---\nstatus: running\n---\n";
  tavrin::testing::write_file(outside, running);
  fs::remove(run);
  fs::create_symlink(outside, run);
  EXPECT_EQ(trigger({.cadence = "period-close", .period = "2026-05"}).value("outcome", ""), "started");
  EXPECT_EQ(tavrin::testing::read_file(outside), running);
}

// A request names no map for its round: its `map`, its `about` and a note about a map's file all
// change nothing. Only the maps route hands the trigger a map, the one it scans.
TEST_F(TriggerOperationTest, TheRoundsMapIsTheCallersAndTheInstructionTheNote) {
  const std::string note = "About Notes/brimlo/maps/acme/people/bo.md: ask Bo about March";
  json reply = trigger({.cadence = "growth-round", .note = "  " + note + "  ", .map = "acme"});
  EXPECT_EQ(reply, (json{{"cadence", "growth-round"},
                         {"map", nullptr},
                         {"message", "Started a new growth-round round, with your note as its instruction."},
                         {"ok", true},
                         {"outcome", "started"}}));
  reply = trigger(
      {.cadence = "growth-round", .period = "  ", .map = "shop", .about = "Notes/brimlo/maps/shop/x.md"});
  EXPECT_TRUE(reply.at("map").is_null());
  reply = trigger_for_map({.cadence = "growth-round"}, "shop");
  EXPECT_EQ(reply, (json{{"cadence", "growth-round"},
                         {"map", "shop"},
                         {"message", "Started a new growth-round round for map `shop`."},
                         {"ok", true},
                         {"outcome", "started"}}));
  EXPECT_EQ(standins_.lookups,
            (std::vector<std::string>{"growth-round|-|-", "growth-round|-|-", "growth-round|-|shop"}));
  ASSERT_EQ(standins_.starts.size(), 3u);
  EXPECT_EQ(standins_.starts[0].brief, compose_note_instruction(std::nullopt, note, NoteAuthor::person));
  EXPECT_FALSE(standins_.starts[0].map);
  EXPECT_FALSE(standins_.starts[1].map);
  EXPECT_FALSE(standins_.starts[1].brief);
  EXPECT_FALSE(standins_.starts[1].period);
  EXPECT_EQ(standins_.starts[2].map, "shop");

  // An after-close round gets the closed period's brief, and the note after it; the period goes
  // on as it came, the lookup takes it trimmed.
  trigger({.cadence = "after-close",
           .selected_era = EraRef{"e", "Era", "2001", "2004", {"Oslo"}, {"Bo"}},
           .period = "2026-05 ",
           .note = "thanks"});
  ASSERT_EQ(standins_.starts.size(), 4u);
  const auto& after = standins_.starts[3];
  EXPECT_EQ(after.brief, compose_note_instruction(workers::after_close_brief(vault_, "2026-05 "), "thanks",
                                                  NoteAuthor::person));
  EXPECT_EQ(after.period, "2026-05 ");
  ASSERT_TRUE(after.era);
  EXPECT_EQ(after.era->id, "e");
  EXPECT_EQ(after.era->places, std::vector<std::string>{"Oslo"});
  EXPECT_EQ(standins_.lookups.back(), "after-close|2026-05|-");
}

TEST_F(TriggerOperationTest, AFailedStartIsAnsweredAndPublishedWithItsChain) {
  tavrin::testing::LogLines log("tavrin::daemon::dreamer_trigger", log::Level::error);
  standins_.start = [](TriggerStandins&, const workers::RoundStartRequest&) -> Result<std::string> {
    return fail(Error("no tmux server").context("Failed to spawn dreamer session"));
  };
  EXPECT_EQ(trigger_for_map({}, "shop"), (json{{"cadence", "narrative"},
                                               {"map", "shop"},
                                               {"error",
                                                "The narrative round for map `shop` did not start: Failed to "
                                                "spawn dreamer session: no tmux server"},
                                               {"ok", false},
                                               {"outcome", "not-started"}}));
  EXPECT_EQ(events_until("dreamer-trigger-error").back(),
            R"(dreamer-trigger-error {"cadence":"narrative","error":"Failed to spawn dreamer session"})");
  EXPECT_TRUE(
      log.has("Dreamer trigger failed (cadence=narrative): Failed to spawn dreamer session: no tmux server"));
}

TEST_F(TriggerOperationTest, AStartSlowerThanTheWaitAnswersStartingAndReportsLater) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  standins_.start = [released](TriggerStandins&, const workers::RoundStartRequest&) -> Result<std::string> {
    released.wait();
    return fail(Error("the agent never came up"));
  };
  TriggerEnv env = test_support::standin_env(standins_);
  env.start_wait = std::chrono::milliseconds(200);
  EXPECT_EQ(
      trigger_with({.note = "hi"}, env),
      (json{{"cadence", "narrative"},
            {"map", nullptr},
            {"message",
             "A new narrative round is still starting, with your note as its instruction; `round_status` "
             "shows it once it runs."},
            {"ok", true},
            {"outcome", "starting"}}));
  release.set_value();
  EXPECT_EQ(events_until("dreamer-trigger-error"),
            (std::vector<std::string>{
                R"(dreamer-trigger-started {"cadence":"narrative"})",
                R"(dreamer-trigger-error {"cadence":"narrative","error":"the agent never came up"})"}));
}

TEST_F(TriggerOperationTest, AStarterThatAdoptsALiveRoundAnswersForThatRound) {
  const std::string session = "qbl-dreamer-narrative-v12345678-100";
  standins_.start = [session](TriggerStandins& s, const workers::RoundStartRequest&) -> Result<std::string> {
    s.running = session;  // another request's round came up between the look and the start
    return "Already running: " + session;
  };
  EXPECT_EQ(
      trigger({.note = " "}),
      (json{{"cadence", "narrative"},
            {"map", nullptr},
            {"message", "A narrative round is already running (" + session + "); nothing new was started."},
            {"ok", true},
            {"outcome", "already-running"},
            {"session", session}}));
  EXPECT_TRUE(standins_.typed_so_far().empty());

  standins_.set_running(std::nullopt);
  EXPECT_EQ(
      trigger({.note = "hi"}),
      (json{{"cadence", "narrative"},
            {"map", nullptr},
            {"message", "A narrative round had just started (" + session + "); your note went into it."},
            {"ok", true},
            {"outcome", "delivered"}}));
  EXPECT_EQ(standins_.typed_so_far(),
            (std::vector<std::pair<std::string, std::string>>{{session, "[Note from the user] hi"}}));

  // A typing that failed is not reported as a note that went in.
  standins_.set_running(std::nullopt);
  standins_.typing_error = "pane gone";
  const json failed = trigger({.note = "hi"});
  EXPECT_EQ(failed.value("outcome", ""), "not-delivered");
  EXPECT_EQ(failed.value("error", ""), "A narrative round is running (" + session +
                                           "), and your note could not be typed into it: Failed to send "
                                           "text to tmux session: pane gone. Try again in a minute.");
}

TEST(StartReportWait, EndsAtOnceWhenTheJobGoesWithoutReporting) {
  utils::Runtime rt(1, 1);
  auto slot = std::make_shared<StartReportSlot>();
  std::optional<StartReportSender> sender(std::in_place, slot);
  auto waited = boost::asio::co_spawn(rt.io(), await_start_report(*slot, std::chrono::hours(1)),
                                      boost::asio::use_future);
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  sender.reset();
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(waited.get());
}

}  // namespace
}  // namespace tavrin::daemon::dreamer_trigger
