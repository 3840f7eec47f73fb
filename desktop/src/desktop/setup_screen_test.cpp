/*
 * Sends set-up screen payloads through the application's own command table and compares the
 * rendered JSON or error text with exact expectations. A payload goes to call_setup_screen, which
 * waits for the reply; setup_view builds on it for payloads that must succeed and hands back the
 * parsed view. The tests that send payloads create an EngineTestVault first and rewrite its config
 * between calls, so one payload can be rendered under several configs. The backend choice is also
 * tested directly, without a vault or a command.
 */
#include "desktop/setup_screen.h"

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/command_table.h"
#include "desktop/engine/agent_engine.h"
#include "desktop/engine/engine_test_vault.h"

namespace tavrin::desktop {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::EngineTestVault;

// Blocks until the command replies, so a reply from another thread works too. The reply writes to
// a promise on this stack frame, which stays alive because get() returns only after set_value; a
// command that never replied would hang the test here.
Answer call_setup_screen(const std::string& payload) {
  testing::RecordingShell shell;
  std::promise<Answer> answer;
  auto got = answer.get_future();
  Invocation inv{"setup_screen", payload, false, Reply([&answer](bool ok, std::string text) {
                   answer.set_value({ok, text});
                 })};
  dispatch_command(app_command_table(), shell, std::move(inv));
  return got.get();
}

// A refused payload records a test failure and yields a null value, since its text is an error
// message that json::parse would throw on.
json setup_view(const std::string& payload) {
  const Answer answer = call_setup_screen(payload);
  EXPECT_TRUE(answer.ok) << answer.text;
  return answer.ok ? json::parse(answer.text) : json();
}

TEST(SetupScreen, BackendText) {
  struct Case {
    bool codex;
    const char* config;
    const char* want;
  };
  // Codex wins over whatever is stored. Otherwise a string with something in it is kept as is,
  // while a blank one, a number, null or a missing key gives "anthropic". The \t sits in a raw
  // string, so the JSON parser turns it into a tab.
  const Case cases[] = {
      {true, R"({"claude_backend":"ollama_local"})", "anthropic"},
      {false, R"({"claude_backend":"ollama_local"})", "ollama_local"},
      // Passed as stored: the checklist compares it exactly.
      {false, R"({"claude_backend":" ollama_local "})", " ollama_local "},
      {false, R"({"claude_backend":" \t "})", "anthropic"},
      {false, R"({"claude_backend":7})", "anthropic"},
      {false, R"({"claude_backend":null})", "anthropic"},
      {false, "{}", "anthropic"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(setup_backend_text(c.codex, json::parse(c.config)), c.want) << c.config;
  EXPECT_EQ(setup_backend_text(false, std::nullopt), "anthropic");
}

TEST(SetupScreen, RendersForTheVaultsHarnessAndBackend) {
  EngineTestVault v;
  // No config.json yet: every fact absent still draws the screen.
  json view = setup_view(R"({"facts":{}})");
  EXPECT_EQ(view["handover"]["label"], "Checking what this PC already has\u2026");
  EXPECT_EQ(view["remedy"], "waiting_on_engine");
  EXPECT_EQ(view["words"].size(), 52u);

  // The engine is ready but its check failed without reaching the daemon. The payload stays the
  // same for the three configs below, so a different remedy can only come from the config.
  const std::string local_model_unanswered =
      R"({"facts":{"engine_kind":"ready","engine_check":{"ok":false,"reached_daemon":false}},"locale":"en"})";
  v.write_config(R"({"claude_backend":"ollama_local"})");
  EXPECT_EQ(setup_view(local_model_unanswered)["remedy"], "local_model");
  // Codex runs no local model, whatever the Claude back end says.
  v.write_config(R"({"agent_harness":"codex","claude_backend":"ollama_local"})");
  EXPECT_EQ(setup_view(local_model_unanswered)["remedy"], "unanswered");
  // A config that doesn't parse must not fail the command: the screen is still drawn, without the
  // local model remedy.
  v.write_config("not json");
  EXPECT_EQ(setup_view(local_model_unanswered)["remedy"], "unanswered");
}

TEST(SetupScreen, CodexRewordsEverythingButTheAddressAndTheAnswer) {
  EngineTestVault v;
  v.write_config(R"({"agent_harness":"codex"})");
  // The address and the answer both contain "Claude" to show that the rewording leaves the
  // person's own text alone. The spaces around the address are there to be trimmed, as the
  // expected detail shows.
  const json view = setup_view(
      R"({"facts":{"engine_kind":"ready","engine_check":{"ok":true},"browser_check":{"ok":true},)"
      R"("account_email":" claude.fan+Claude@example.com ","answer":{"origin":"typed","text":"Ask Claude about the bills"}}})");
  const json& funding = view["rows"][0]["gates"][1];
  ASSERT_EQ(funding["gate"], "funding");
  EXPECT_EQ(funding["detail"], "Signed in to ChatGPT as claude.fan+Claude@example.com.");
  EXPECT_EQ(view["answer"]["quoted"], "Ask Claude about the bills");
  EXPECT_EQ(view["rows"][0]["gates"][0]["title"], "The engine \u2014 Codex, by OpenAI");
  // Words the checklist keeps plain come out in the harness's names too.
  EXPECT_EQ(view["words"]["signin_other_account_button"], "Sign in with a different ChatGPT account");
  EXPECT_EQ(view["words"]["signin_other_account_failed"], "Couldn't sign Codex out: {why}");

  // Claude Code's words stay as they are.
  v.write_config(R"({"agent_harness":"claude"})");
  const json claude = setup_view(R"({"facts":{"engine_kind":"ready","engine_check":{"ok":true},)"
                                 R"("account_email":"ana@example.com"}})");
  EXPECT_EQ(claude["rows"][0]["gates"][1]["detail"], "Signed in to Claude as ana@example.com.");
}

TEST(SetupScreen, BadFactsAreTheArgumentErrorOfFacts) {
  EngineTestVault v;
  // Columns count from the start of the whole payload, not of the facts value. In the duplicate
  // case the second "engine_kind" key closes at character 45, and in the "65" case the string
  // closes at character 28.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"facts":{"answer":{"text":"x"}}})",
       "invalid args `facts` for command `setup_screen`: missing field `origin` at line 1 column 31"},
      {R"({"facts":{"browser_withheld":"yes"}})",
       "invalid args `facts` for command `setup_screen`: invalid type: string \"yes\", expected a boolean at "
       "line 1 "
       "column 34"},
      {R"({"facts":{"engine_kind":"ready","engine_kind":"install"}})",
       "invalid args `facts` for command `setup_screen`: duplicate field `engine_kind` at line 1 column 45"},
      {R"({"facts":{"install_ago":"65"}})",
       "invalid args `facts` for command `setup_screen`: invalid type: string \"65\", expected f64 at line 1 "
       "column "
       "28"},
      {R"({"facts":[]})",
       "invalid args `facts` for command `setup_screen`: invalid length 1, expected struct Facts with 25 "
       "elements at "
       "line 1 column 11"},
  };
  for (const auto& [payload, want] : cases)
    EXPECT_EQ(call_setup_screen(payload), (Answer{false, want})) << payload;
  // Facts given in the record's order render as the named form does.
  json positional = json::array({false, true});
  // Two leading values plus 23 nulls make the 25 elements the record needs. The true at index 1 is
  // what the named form calls engine_chosen.
  positional.insert(positional.end(), 23, nullptr);
  for (int i : {8, 9, 10, 11, 12}) positional[i] = false;
  EXPECT_EQ(setup_view(json{{"facts", positional}}.dump()),
            setup_view(R"({"facts":{"engine_chosen":true}})"));
}

}  // namespace
}  // namespace tavrin::desktop
