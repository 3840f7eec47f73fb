// The session routes through the service's own route table, over real tmux on a private
// server with the stand-in agent drawing a choice menu.
#include "daemon/server/dreamer_session_routes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon/events/event_test_support.h"
#include "daemon/server/api_test_fixture.h"
#include "integrations/agents/agent_session_test_fixture.h"
#include "testing/http_client.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::server {
namespace {

using nlohmann::json;
using tavrin::testing::http_request;

// Runs the API server on top of the agent-session fixture. The server starts after the base set-up
// and stops before the base tear-down, so no request is served while the sessions are being taken
// down. As api_ is declared after rt_, it is also destroyed first.
class DreamerSessionRoutesTest : public tavrin::testing::AgentSessionTest {
 protected:
  DreamerSessionRoutesTest() : AgentSessionTest("dreamer-session-routes") {}
  void SetUp() override {
    AgentSessionTest::SetUp();
    api_.start(rt_);
  }
  void TearDown() override {
    api_.stop();
    AgentSessionTest::TearDown();
  }

  // Expects status 200 even for refusals, which say "ok": false in the body. Requests that should
  // get another status call http_request directly.
  json get(const std::string& target) {
    auto reply = http_request(api_.port, "GET", target);
    EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
    return json::parse(reply.body, nullptr, false);
  }
  tavrin::testing::HttpReply post(const std::string& path, const std::string& body) {
    return http_request(api_.port, "POST", path, body, {{"Content-Type", "application/json"}});
  }
  std::string kill(const std::string& name) {
    return post("/dreamer/sessions/kill", json{{"name", name}}.dump()).body;
  }

  // The stand-in showing a permission menu until a key is pressed.
  void start_asking(const std::string& session) {
    const json scenario = {
        {"screens",
         {{{"name", "proceed"}, {"text", "Bash command\n\nDo you want to proceed?\n❯ 1. Yes\n  2. No"}}}}};
    start_fake(session, scenario, "2. No");
  }

  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(DreamerSessionRoutesTest, TheOverviewListsThisVaultsSessionsWithTheirMenus) {
  EXPECT_EQ(get("/dreamer/sessions")["sessions"], json::array()) << "no server running is no sessions";

  const std::string ours = round_name("weekly");
  // A name without cadence or period that still counts as this vault's: it is listed, with null
  // for each parsed part. The foreign name has the full form of a round's session but belongs
  // elsewhere, and "work" has no part of that form.
  const std::string odd = "qbl-scratchpad";
  const std::string foreign = "qbl-dreamer-weekly-v00000000-1772357400";
  start_asking(ours);
  server_.start_shell(odd);
  start_fake(foreign);
  server_.start_shell("work");

  const json out = get("/dreamer/sessions");
  EXPECT_EQ(out["ok"], true);
  EXPECT_EQ(out["sessions"], (json{ours, odd}));
  EXPECT_EQ(out["parsed"][1], json::parse(R"({"session":"qbl-scratchpad","cadence":null,"period":null,)"
                                          R"("map":null,"spawned_at":null})"));
  EXPECT_EQ(out["parsed"][0]["cadence"], "weekly");
  // The options are the numbered lines of the menu, the question is the line above them, and the
  // cursor is the zero-based index of the option marked with ❯, here "1. Yes".
  EXPECT_EQ(out["waiting"], (json{{{"session", ours},
                                   {"options", {"1. Yes", "2. No"}},
                                   {"cursor", 0},
                                   {"question", "Do you want to proceed?"}}}));
  ASSERT_EQ(out["progress"].size(), 2u);
  EXPECT_EQ(out["progress"][0]["session"], ours);
  EXPECT_EQ(out["progress"][1]["session"], odd);

  // A screen is read for this vault's sessions only, colour codes and all.
  const json pane = get("/dreamer/sessions/pane?name=" + ours);
  EXPECT_EQ(pane["ok"], true);
  EXPECT_EQ(pane["session"], ours);
  EXPECT_NE(pane["pane"].get<std::string>().find("Do you want to proceed?"), std::string::npos)
      << pane.dump();
  // The count of 2 is `ours` and `odd`; the foreign session and "work" are running too but are not
  // counted.
  EXPECT_EQ(get("/dreamer/sessions/pane?name=" + foreign),
            (json{{"ok", false},
                  {"session", foreign},
                  {"error", "session " + foreign + " is not one of this vault's (2 running)"}}));
  const auto nameless = http_request(api_.port, "GET", "/dreamer/sessions/pane");
  EXPECT_EQ(nameless.status, 400u);
  EXPECT_EQ(nameless.body, "Failed to deserialize query string: missing field `name`");
}

TEST_F(DreamerSessionRoutesTest, KillEndsOnlyThisVaultsSessionsAndAnnouncesIt) {
  const std::string ours = round_name("weekly");
  const std::string foreign = "qbl-dreamer-weekly-v00000000-1772357400";
  start_asking(ours);
  start_fake(foreign);
  server_.start_shell("work");
  // Subscribed before the first kill, so that neither of the two announcements can be missed.
  auto rx = subscribe_daemon_events(*api_.state);

  EXPECT_EQ(kill(ours), R"({"ok":true})");
  EXPECT_FALSE(alive(ours));
  const std::string gone = round_name("daily");
  // json{gone} is a one-element array, so this also covers the body given as a list of field
  // values instead of an object. The session was never started, yet ending it succeeds and is
  // announced.
  EXPECT_EQ(post("/dreamer/sessions/kill", json{gone}.dump()).body, R"({"ok":true})")
      << "nothing left to end";
  int seen = 0;
  // The counter ends the collection at the second event, and the comparison also fixes their
  // order.
  EXPECT_EQ(event_support::events_until(rx, [&](const std::string&) { return ++seen == 2; }),
            (std::vector<std::string>{"dreamer-session-killed {\"name\":\"" + ours + "\"}",
                                      "dreamer-session-killed {\"name\":\"" + gone + "\"}"}));

  // Three kinds of foreign name: one unrelated, one of another vault and one with the known prefix
  // in the middle rather than at the start. The count is 0 because `ours` has been ended by now,
  // while "work" and the foreign session do not count.
  for (const std::string& other : {std::string("work"), foreign, std::string("old-qbl-dreamer-weekly")}) {
    EXPECT_EQ(kill(other),
              json({{"ok", false}, {"error", "session " + other + " is not one of this vault's (0 running)"}})
                  .dump())
        << other;
  }
  EXPECT_TRUE(alive("work"));
  EXPECT_TRUE(alive(foreign));
  // Both earlier events have been taken from the receiver, so anything that arrives within the 200
  // ms would come from a refused kill.
  EXPECT_FALSE(event_support::next_event(rx, std::chrono::milliseconds(200)))
      << "a refusal announces nothing";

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
    // A body that does not decode gets 422 with plain text, unlike a refused name, which decodes
    // well and gets the JSON error reply.
    EXPECT_EQ(reply.status, 422u) << r.body;
    EXPECT_EQ(reply.body, r.reply) << r.body;
  }
}

}  // namespace
}  // namespace tavrin::daemon::server
