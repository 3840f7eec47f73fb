// The session routes through the service's own route table, over real tmux on a private
// server with the stand-in agent drawing a choice menu.
#include "daemon/routes/dreamer_session_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "daemon/events/event_test_support.h"
#include "daemon/server/api_test_fixture.h"
#include "integrations/agents/agent_session_test_fixture.h"
#include "platform/host.h"
#include "services/agent_files/browser_handover.h"
#include "services/consent_gate/consent_gate.h"
#include "testing/http_client.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::server {
namespace {

using nlohmann::json;
using tavrin::testing::http_request;

// Each test drives a route over HTTP against a server started for it and then checks the effect in
// tmux, in the reply or on the event bus. The base fixture brings the tmux server, the vault and
// its tag; this class adds the service and short calls to it.
class DreamerSessionRoutesTest : public tavrin::testing::AgentSessionTest {
 protected:
  DreamerSessionRoutesTest() : AgentSessionTest("dreamer-session-routes") {}
  // The service starts once the base fixture is set up and stops before the base is torn down, so
  // no request is served while the base's state is missing.
  void SetUp() override {
    AgentSessionTest::SetUp();
    api_.start(rt_);
  }
  void TearDown() override {
    api_.stop();
    AgentSessionTest::TearDown();
  }

  // A status other than 200 is recorded without ending the test, and a body that is not JSON comes
  // back as a discarded value, since the last argument turns the parser's exceptions off.
  json get(const std::string& target) {
    auto reply = http_request(api_.port, "GET", target);
    EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  // The whole reply is returned with its status unchecked, because a refused body answers 422 in
  // plain text that get() could not carry.
  tavrin::testing::HttpReply post(const std::string& path, const std::string& body) {
    return http_request(api_.port, "POST", path, body, {{"Content-Type", "application/json"}});
  }
  // An error from the listing reads as an empty list, so a test can expect no sessions where no
  // tmux server was ever started.
  std::vector<std::string> list_tmux_sessions_or_none() const {
    return integrations::agents::list_tmux_sessions().value_or(std::vector<std::string>{});
  }
  std::string kill(const std::string& name) {
    return post("/dreamer/sessions/kill", json{{"name", name}}.dump()).body;
  }

  // The stand-in showing a permission menu until a key is pressed.
  void start_asking(const std::string& session) {
    // The ❯ stands before the first option, which the overview reports as cursor 0, and the line
    // above the options comes back as the question.
    const json scenario = {
        {"screens",
         {{{"name", "proceed"}, {"text", "Bash command\n\nDo you want to proceed?\n❯ 1. Yes\n  2. No"}}}}};
    start_fake(session, scenario, "2. No");
  }

  // Declared before api_ and so destroyed after it: the runtime outlives the server that was
  // started on it.
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

// Four sessions run at once and two of them belong to the vault. The overview has to leave the
// others out, and the pane route has to refuse them.
TEST_F(DreamerSessionRoutesTest, TheOverviewListsThisVaultsSessionsWithTheirMenus) {
  EXPECT_EQ(get("/dreamer/sessions")["sessions"], json::array()) << "no server running is no sessions";

  const std::string ours = round_name("weekly");
  // Has no cadence or period to read out of its name, yet counts as the vault's own: it is listed,
  // with null in each parsed part.
  const std::string odd = "qbl-scratchpad";
  // Shaped like a round's name, but the vault does not own it, so it tests that the shape alone is
  // not enough.
  const std::string foreign = "qbl-dreamer-weekly-v00000000-1772357400";
  start_asking(ours);
  server_.start_shell(odd);
  start_fake(foreign);
  server_.start_shell("work");

  const json out = get("/dreamer/sessions");
  EXPECT_EQ(out["ok"], true);
  // Two strings in braces make a JSON array, not a key and its value. The outer parentheses keep
  // the comma from splitting the macro's arguments.
  EXPECT_EQ(out["sessions"], (json{ours, odd}));
  EXPECT_EQ(out["parsed"][1], json::parse(R"({"session":"qbl-scratchpad","cadence":null,"period":null,)"
                                          R"("map":null,"spawned_at":null})"));
  EXPECT_EQ(out["parsed"][0]["cadence"], "weekly");
  EXPECT_EQ(out["waiting"], (json{{{"session", ours},
                                   {"options", {"1. Yes", "2. No"}},
                                   {"cursor", 0},
                                   {"question", "Do you want to proceed?"}}}));
  // Asserted rather than expected, because indexing a const JSON array past its end is undefined.
  ASSERT_EQ(out["progress"].size(), 2u);
  EXPECT_EQ(out["progress"][0]["session"], ours);
  EXPECT_EQ(out["progress"][1]["session"], odd);

  // A screen is read for this vault's sessions only, colour codes and all.
  const json pane = get("/dreamer/sessions/pane?name=" + ours);
  EXPECT_EQ(pane["ok"], true);
  EXPECT_EQ(pane["session"], ours);
  EXPECT_THAT(pane["pane"].get<std::string>(), HasSubstr("Do you want to proceed?")) << pane.dump();
  // The refusal still has status 200, with ok false in the body. Its count is 2 for ours and odd;
  // foreign and work run as well but are not counted.
  EXPECT_EQ(get("/dreamer/sessions/pane?name=" + foreign),
            (json{{"ok", false},
                  {"session", foreign},
                  {"error", "session " + foreign + " is not one of this vault's (2 running)"}}));
  // Sent without get(), which expects status 200. The query is refused before a pane is read, in
  // plain text.
  const auto nameless = http_request(api_.port, "GET", "/dreamer/sessions/pane");
  EXPECT_EQ(nameless.status, 400u);
  EXPECT_EQ(nameless.body, "Failed to deserialize query string: missing field `name`");
}

// The overview is open to rounds, but what the person's own session shows is the person's: a
// round sees its name and nothing of its screen, while the person's app sees it all.
TEST_F(DreamerSessionRoutesTest, ARoundSeesThePersonsOwnSessionByNameOnly) {
  // Has the prefix that the start route gives the person's own session, so the test needs no start
  // through the API.
  const std::string yours = "qbl-yours-" + tag_ + "-1700000100";
  // The screen holds both a line of progress and a menu, so the round's view has something to hide
  // in progress and in waiting alike.
  const json scenario = {{"screens",
                          {{{"name", "letter"},
                            {"text",
                             "⏺ Drafting the letter to the bank about the loan.\n\nBash command\n\n"
                             "Do you want to proceed?\n❯ 1. Yes\n  2. No"}}}}};
  start_fake(yours, scenario, "2. No");

  // The person's view is checked first: it proves that this screen yields a question and a
  // progress line, without which the empty lists below would show nothing.
  const json persons = get("/dreamer/sessions");
  EXPECT_EQ(persons["sessions"], json{yours});
  ASSERT_EQ(persons["waiting"].size(), 1u) << persons.dump();
  EXPECT_EQ(persons["waiting"][0]["question"], "Do you want to proceed?");
  ASSERT_EQ(persons["progress"].size(), 1u);
  EXPECT_EQ(persons["progress"][0]["now"], "Drafting the letter to the bank about the loan.");

  const auto reply = tavrin::testing::http_request_as_round(api_.port, "GET", "/dreamer/sessions");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const json rounds = json::parse(reply.body);
  EXPECT_EQ(rounds["sessions"], json{yours});
  EXPECT_EQ(rounds["waiting"], json::array());
  // The session keeps its entry in progress, but each value read from its screen or transcript is
  // null, false or empty.
  EXPECT_EQ(rounds["progress"], (json{{{"session", yours},
                                       {"now", nullptr},
                                       {"moved_at", nullptr},
                                       {"transcript", false},
                                       {"recent", json::array()}}}));
  // The raw body is searched too, so screen text under a key that is not compared above would
  // still be found.
  for (const char* shown : {"letter", "proceed", "1. Yes"})
    EXPECT_EQ(reply.body.find(shown), std::string::npos) << shown << " in " << reply.body;
}

TEST_F(DreamerSessionRoutesTest, KillEndsOnlyThisVaultsSessionsAndAnnouncesIt) {
  const std::string ours = round_name("weekly");
  const std::string foreign = "qbl-dreamer-weekly-v00000000-1772357400";
  start_asking(ours);
  start_fake(foreign);
  server_.start_shell("work");
  // Subscribed before the first kill, so that its event cannot be missed.
  auto rx = subscribe_daemon_events(*api_.state);

  EXPECT_EQ(kill(ours), R"({"ok":true})");
  EXPECT_FALSE(alive(ours));
  // No session of this name was ever started, and ending it still answers ok and is announced. The
  // body here is the array form, where the single element is read as the name.
  const std::string gone = round_name("daily");
  EXPECT_EQ(post("/dreamer/sessions/kill", json{gone}.dump()).body, R"({"ok":true})")
      << "nothing left to end";
  // The predicate stops the wait at the second event, and the returned list holds both, in the
  // order of the kills.
  int seen = 0;
  EXPECT_EQ(event_support::events_until(rx, [&](const std::string&) { return ++seen == 2; }),
            (std::vector<std::string>{"dreamer-session-killed {\"name\":\"" + ours + "\"}",
                                      "dreamer-session-killed {\"name\":\"" + gone + "\"}"}));

  // One name without the prefix, one of another vault and one with the prefix further in. The
  // count is 0 because ours has ended, although work and foreign still run.
  for (const std::string& other : {std::string("work"), foreign, std::string("old-qbl-dreamer-weekly")}) {
    EXPECT_EQ(kill(other),
              json({{"ok", false}, {"error", "session " + other + " is not one of this vault's (0 running)"}})
                  .dump())
        << other;
  }
  EXPECT_TRUE(alive("work"));
  EXPECT_TRUE(alive(foreign));
  EXPECT_FALSE(event_support::next_event(rx, std::chrono::milliseconds(200)))
      << "a refusal announces nothing";

  // Bodies that do not read, with the exact text of the refusal. The column is where reading
  // stopped: for the repeated key it is 18, the closing quote of the second "name".
  struct Refusal {
    const char* body;
    const char* reply;
  } refusals[] = {
      {"[]",
       "Failed to deserialize the JSON body into the target type: invalid length 0, expected struct "
       "DreamerKillBody with 1 element at line 1 column 2"},
      {R"({"name":"a","name":"b"})",
       "Failed to deserialize the JSON body into the target type: duplicate field "
       "`name` at line 1 column 18"},
      {"{}",
       "Failed to deserialize the JSON body into the target type: missing field `name` at line 1 column 2"},
  };
  for (const auto& r : refusals) {
    const auto reply = post("/dreamer/sessions/kill", r.body);
    EXPECT_EQ(reply.status, 422u) << r.body;
    EXPECT_EQ(reply.body, r.reply) << r.body;
  }
}

TEST_F(DreamerSessionRoutesTest, StartReadsABlankOrUnreadableNoteAsNoneAndAsksConsentOnlyForANote) {
  // No agent program anywhere: a start without a note gets as far as the lookup's hint, one with
  // a note stops at the consent gate first (the person has not answered it).
  ASSERT_TRUE(services::update_app_config(
      [](models::AppConfig& c) { c.agent_harness = models::AgentHarnessKind::codex; }));
  tavrin::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  // The hint installs Codex with this program itself, the service here being this test.
  std::error_code ec;
  const std::string self = platform::current_executable_path(ec).string();
  // The expected hint puts the path between plain single quotes, so a path that holds one could
  // not be compared this way.
  ASSERT_FALSE(ec || self.empty() || self.find('\'') != std::string::npos) << self;
  // The replies are compared as text, which works because this JSON type writes its keys sorted:
  // error comes before ok.
  const std::string missing = json{
      {"error", "Codex CLI is not installed. Install it with `'" + self +
                    "' install-engine codex`, then sign in with `codex login`."},
      {"ok", false}}.dump();
  // Taken from the function the route itself asks, so the wording is not repeated here. value()
  // throws if the gate has nothing to refuse, which would make the cases below meaningless.
  const std::string refusal = services::consent_refusal_json(vault_).value().dump();
  // A note counts only if the body reads and something is left after trimming: " March " reaches
  // the gate, while ["  "] goes on to the program lookup. The reply is held by reference to one of
  // the two strings above.
  struct Case {
    const char* body;
    const std::string& reply;
  } cases[] = {
      {"", missing},
      {"{}", missing},
      {"[]", missing},
      {R"({"note":null})", missing},
      {R"({"note":" \n\t "})", missing},
      {"note: hello", missing},
      {R"({"note":5})", missing},
      {R"(["  "])", missing},
      {R"({"note":" March "})", refusal},
      {R"(["March"])", refusal},
  };
  for (const auto& c : cases) EXPECT_EQ(post("/dreamer/sessions/start", c.body).body, c.reply) << c.body;

  // A configuration that does not read skips the gate and then refuses.
  std::ofstream(root_ / "cfg" / "config.json") << "{";
  // The file was changed behind the service's back; without this the configuration already loaded
  // could still answer.
  services::invalidate_app_config_cache();
  EXPECT_EQ(post("/dreamer/sessions/start", R"({"note":"March"})").body,
            R"({"error":"could not read the config","ok":false})");
  EXPECT_EQ(list_tmux_sessions_or_none(), std::vector<std::string>{});
}

TEST_F(DreamerSessionRoutesTest, StartOpensThePersonsSessionAndHandsItTheNoteAsOnePaste) {
  share_agent_files();
  write_scenario(json::object());
  tavrin::testing::ScopedEnv path("PATH", bin_.string() + ":/usr/bin:/bin");
  std::ofstream(root_ / "home" / ".claude.json") << R"({"hasCompletedOnboarding": true})";
  auto rx = subscribe_daemon_events(*api_.state);

  // Spaces trim to no note, so this start succeeds although consent has not been given yet.
  const json blank = json::parse(post("/dreamer/sessions/start", R"({"note":"   "})").body);
  ASSERT_EQ(blank["ok"], true) << blank.dump();
  const std::string own = blank["session"];
  EXPECT_TRUE(own.starts_with("qbl-yours-" + tag_ + "-")) << own;
  EXPECT_TRUE(alive(own));
  // The predicate sees the event's name alone, while the collected entries hold the name and the
  // payload.
  EXPECT_EQ(
      event_support::events_until(rx, [](const std::string& name) { return name == "own-session-started"; }),
      std::vector<std::string>{"own-session-started {\"name\":\"" + own + "\"}"});
  // Ended so that the next start does not find this session still open.
  ASSERT_TRUE(server_.tmux({"kill-session", "-t", own}));

  // With the person's consent a note goes to a fresh session (no round is busy), typed without
  // its terminal controls.
  std::filesystem::create_directories(services::browser_handover_path(vault_).parent_path());
  // Lets the consent gate pass the note. The stream does not create folders, hence the line above,
  // and as a temporary it is closed before the request is sent.
  std::ofstream(services::browser_handover_path(vault_)) << R"({"acceptedAt": "2026-12-18T10:00:00Z"})";
  // Trimming takes the outer spaces, and the escape and bell bytes are dropped while the printable
  // rest of the sequence stays: the agent gets "Check[2J the ledger".
  const json noted =
      json::parse(post("/dreamer/sessions/start", json{{"note", " Check\x1b[2J the\a ledger "}}.dump()).body);
  ASSERT_EQ(noted["ok"], true) << noted.dump();
  const std::string mine = noted["session"];
  EXPECT_TRUE(mine.starts_with("qbl-yours-" + tag_ + "-")) << mine;
  // Polled, with a long limit, until exactly one submission is there; a note split into two would
  // not match.
  EXPECT_TRUE(wait_until([&] { return submitted() == std::vector<std::string>{"Check[2J the ledger"}; },
                         std::chrono::seconds(120)))
      << pane(mine);
}

}  // namespace
}  // namespace tavrin::daemon::server
