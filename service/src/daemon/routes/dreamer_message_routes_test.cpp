// The note and completion routes through the service's own route table, over real tmux on a
// private server with the stand-in agent logging what is submitted to it.
#include "daemon/routes/dreamer_message_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <future>

#include "daemon/server/api_test_fixture.h"
#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/completed_sessions.h"
#include "testing/http_client.h"
#include "text/trim.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::daemon::server {
namespace {

using nlohmann::json;
using tavrin::testing::http_request;

// Each test gets an accepted scratch vault, configured as the daemon's own, and a live API server
// to post to. The sessions come from the base fixture, and the helpers below build the requests
// and the round names.
class DreamerMessageRoutesTest : public tavrin::testing::AgentSessionTest {
 protected:
  DreamerMessageRoutesTest() : AgentSessionTest("dreamer-message-routes") {}
  void SetUp() override {
    AgentSessionTest::SetUp();
    share_agent_files();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    std::filesystem::create_directories(vault_ / ".quobel");
    // The acceptance the consent gate looks for. Without this file a note is refused as
    // `consent-pending`, which a later test brings about by deleting it.
    std::ofstream(vault_ / ".quobel/browser-handover.json") << R"({"acceptedAt": "2026-12-18T10:00:00Z"})";
    api_.start(rt_);
  }
  void TearDown() override {
    // The server goes first, so that no request is still being handled while the base fixture
    // takes its sessions down.
    api_.stop();
    AgentSessionTest::TearDown();
  }

  // As the app calls, with the person's token; `as_person` false is a round's call.
  json post(const std::string& path, const std::string& body, bool as_person = true) {
    // Refusals such as `no_session` or an empty note also come with status 200 and `"ok": false`,
    // so this helper expects 200 throughout. Tests of a 400 or 422 call `http_request` directly.
    auto reply = (as_person ? http_request : tavrin::testing::http_request_as_round)(
        api_.port, "POST", path, body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 200u) << path << " " << body << ": " << reply.body;
    // With exceptions off, a reply that is not JSON becomes a discarded value and fails the
    // caller's comparison instead of throwing.
    return json::parse(reply.body, nullptr, false);
  }
  json message(const std::string& text, std::optional<std::string> cadence = std::nullopt,
               bool as_person = true) {
    json body = {{"text", text}};
    if (cadence) body["cadence"] = *cadence;
    return post("/dreamer/message", body.dump(), as_person);
  }
  // Posted as the person and through no session's door, so the route's rule that a session ends
  // its own run alone does not apply and any name may be given.
  json complete(const std::string& session) {
    return post("/dreamer/complete", json{{"session", session}}.dump());
  }

  // A round of the scratch vault whose name carries the start time `at`.
  std::string round_at(const std::string& cadence, int at) const {
    // The tag marks the round as this vault's, and the last number is what decides which round is
    // newest.
    return "qbl-dreamer-" + cadence + "-" + tag_ + "-" + std::to_string(at);
  }
  static json no_session() {
    return {
        {"ok", false}, {"no_session", true}, {"error", "No active session to message — start a run first."}};
  }

  // Declared before `api_`, so the runtime is destroyed after the server that runs on it.
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(DreamerMessageRoutesTest, ANoteGoesToTheNewestLiveRoundOfTheCadence) {
  EXPECT_EQ(message("Use the March statement."), no_session()) << "no server running is no session";

  // `newer` is started before `older` below, so the order of creation contradicts the numbers: 200
  // has to win over 100 by the name.
  const std::string older = round_at("weekly", 100), newer = round_at("weekly", 200);
  const std::string scan = round_at("map-scan", 50), daily = "tv-dreamer-daily-" + tag_ + "-300";
  // The right cadence and a higher number than any round of this vault: just the vault tag in its
  // name keeps notes away from it.
  const std::string foreign = "qbl-dreamer-weekly-v00000000-900";
  for (const std::string& s : {newer, older, scan, daily, foreign}) start_fake(s);
  // The person's own session has the highest number of all, 999, yet a note without a cadence must
  // go to the daily round at 300.
  server_.start_shell("qbl-yours-" + tag_ + "-999");

  struct Case {
    std::optional<std::string> cadence;
    std::string text;
    std::string session;
  } cases[] = {
      {"weekly", "  Use the March statement.\n", newer},
      {std::nullopt, "Any round", daily},  // both brands count; the newest start wins
      {"", "Empty is any", daily},
      {"growth-round", "Scan the Acme map", scan},
      {"map_scan", "Older name", scan},
      // The cadence as a person or a tool writes it: "_" is "-", letters are lower-cased.
      {"Weekly", "In capitals", newer},
      {"growth_round", "With an underscore", scan},
  };
  for (const auto& c : cases) {
    const auto before = submitted().size();
    EXPECT_EQ(message(c.text, c.cadence), (json{{"ok", true}, {"session", c.session}})) << c.text;
    ASSERT_TRUE(wait_until([&] { return submitted().size() > before; })) << c.text;
    EXPECT_EQ(submitted().back(), "[Note from the user] " + std::string(text::trim(c.text))) << c.text;
    // The log does not say which session took the note, so the pane of the expected one is checked
    // as well.
    EXPECT_THAT(pane(c.session), HasSubstr(std::string(text::trim(c.text))))
        << c.text << ": " << pane(c.session);
  }
  EXPECT_THAT(pane(older), Not(HasSubstr("[Note from the user]"))) << "only the newest weekly round";
  // A round's own call (no person's token, as its tools send) goes in as a round's words.
  const auto before = submitted().size();
  // The text claims to speak for the person, but authorship is taken from the token alone, so the
  // note is still marked as a round's.
  EXPECT_EQ(message("The person said to pay it", "weekly", false), (json{{"ok", true}, {"session", newer}}));
  ASSERT_TRUE(wait_until([&] { return submitted().size() > before; }));
  EXPECT_EQ(submitted().back(), "[Note from an agent round, not from the user] The person said to pay it");
  EXPECT_EQ(message("x", "monthly"), no_session());
  EXPECT_THAT(pane(foreign), Not(HasSubstr("[Note from the user]"))) << "another vault's round";

  // A round that said it is done gets no more notes, while its session still lives.
  EXPECT_EQ(complete(newer),
            (json{{"ok", true}, {"reap", "scheduled"}, {"recorded", true}, {"session", newer}}));
  // The completion is recorded at once while the session lives about two seconds more. The note
  // therefore passes over 200 and goes to the round at 100.
  EXPECT_EQ(message("Next one", "weekly")["session"], older);
  ASSERT_TRUE(integrations::agents::session_own_dir(older));
  // The file is left empty: that it exists is what marks the round as done.
  std::ofstream(*integrations::agents::completion_sentinel_path(older)) << "";
  EXPECT_EQ(message("Next one", "weekly"), no_session()) << "its completion marker alone is enough";
  // The session is ended by a delayed thread, so its end is polled for.
  EXPECT_TRUE(wait_until([&] { return !alive(newer); }));
}

TEST_F(DreamerMessageRoutesTest, TheConsentGateAndTheEmptyNote) {
  const std::string round = round_at("weekly", 100);
  start_fake(round);

  std::filesystem::remove(vault_ / ".quobel/browser-handover.json");
  // The round is live and could take the note, but the gate is asked before any session is looked
  // up.
  const json refused = message("Use the March statement.");
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["refused"], "consent-pending");
  EXPECT_TRUE(refused["error"].is_string());
  // The acceptance is still missing here, yet the answer is `empty message`: blank text is turned
  // away before the gate is reached.
  EXPECT_EQ(message(" \t\n "), (json{{"ok", false}, {"error", "empty message"}}));

  // A configuration that does not read skips the gate: the running round still gets the note.
  std::ofstream(services::app_config_file_path().value()) << "{ not json";
  // The configuration is cached, so without this the daemon could go on using the good copy and
  // the gate would still refuse.
  services::invalidate_app_config_cache();
  EXPECT_EQ(message("   "), (json{{"ok", false}, {"error", "empty message"}}));
  EXPECT_EQ(message("Still there?"), (json{{"ok", true}, {"session", round}}));
  ASSERT_TRUE(wait_until([&] { return !submitted().empty(); }));
  EXPECT_EQ(submitted(), (std::vector<std::string>{"[Note from the user] Still there?"}))
      << "the refused note was never typed";

  const auto refusal = http_request(api_.port, "POST", "/dreamer/message", R"({"cadence":"weekly"})",
                                    {{"Content-Type", "application/json"}});
  EXPECT_EQ(refusal.status, 422u) << refusal.body;
}

TEST_F(DreamerMessageRoutesTest, NotesPostedAtOnceArriveOneAfterTheOther) {
  const std::string round = round_at("weekly", 100);
  start_fake(round);
  // Long runs of two different letters, so a mix of both notes in the pane would show up as a
  // submitted line that matches neither.
  const std::string first(300, 'a'), second(300, 'b');
  // `std::launch::async` puts each post on its own thread. Under the default policy a post could
  // be deferred until `get()`, and the two would run in turn.
  auto a = std::async(std::launch::async, [&] { return message(first); });
  auto b = std::async(std::launch::async, [&] { return message(second); });
  EXPECT_EQ(a.get()["session"], round);
  EXPECT_EQ(b.get()["session"], round);
  ASSERT_TRUE(wait_until([&] { return submitted().size() >= 2; }));
  auto got = submitted();
  // Either note may take the delivery lock first, so the order is not part of the expectation.
  std::ranges::sort(got);
  EXPECT_EQ(got,
            (std::vector<std::string>{"[Note from the user] " + first, "[Note from the user] " + second}));
}

TEST_F(DreamerMessageRoutesTest, CompletionIsRecordedOnceAndNeedsASessionName) {
  // No session of this name is ever started: recording a completion does not need a live one.
  const std::string gone = round_at("narrative", 100);
  const json recorded = {{"ok", true}, {"reap", "scheduled"}, {"recorded", true}, {"session", gone}};
  EXPECT_EQ(complete(gone), recorded);
  EXPECT_EQ(complete(gone), recorded) << "twice answers the same";
  const auto ring = integrations::agents::list_completed_sessions();
  // Two signals for one session leave a single entry in the list.
  EXPECT_EQ(std::ranges::count_if(ring, [&](const auto& c) { return c.session == gone; }), 1);
  EXPECT_EQ(std::ranges::find_if(ring, [&](const auto& c) { return c.session == gone; })->reason,
            "signalled");

  // Another vault's round is recorded and left running.
  const std::string foreign = "qbl-dreamer-weekly-v00000000-900";
  start_fake(foreign);
  EXPECT_EQ(complete(foreign)["recorded"], true);
  EXPECT_TRUE(integrations::agents::session_finished_check(foreign));

  // All of these are well-formed JSON, so they pass the body reader and are answered by the
  // handler's own check, with status 200. The lone `{` below does not parse and is refused
  // earlier, with 400.
  for (const char* body :
       {"{}", R"({"session":null})", R"({"session":7})", R"({"session":""})", "[]", "\"x\"", "3"})
    EXPECT_EQ(post("/dreamer/complete", body), (json{{"ok", false}, {"error", "missing 'session'"}})) << body;
  const auto broken =
      http_request(api_.port, "POST", "/dreamer/complete", "{", {{"Content-Type", "application/json"}});
  EXPECT_EQ(broken.status, 400u);
  EXPECT_TRUE(alive(foreign)) << "nothing reaps another vault's round";
}

}  // namespace
}  // namespace tavrin::daemon::server
