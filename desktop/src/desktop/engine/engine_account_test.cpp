/*
 * Checks the account section, first run's engine choice and the sign-out, mostly as tables of
 * service replies with the answer each must give. The functions take the reply as an argument, or
 * as callbacks in the sign-out's case, so the tables need no running service. The last test goes
 * through the application's commands instead, on a test vault where no service answers. Expected
 * texts are compared word for word, so a change in the text catalogue shows up here as well.
 */
#include "desktop/engine/engine_account.h"

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/command_table.h"
#include "desktop/command_test_support.h"
#include "desktop/engine/engine_sign_out.h"
#include "desktop/engine/engine_test_vault.h"

namespace tavrin::desktop {
namespace {

using nlohmann::json;
using ServiceReply = Result<std::string>;
// Default-constructed, and the expected sentences below are the English texts it gives.
const decisions::UiLocale kAccountLocale;

// The text becomes the result's error, which stands for a request that brought back no body.
ServiceReply failed_request(const char* text) {
  return fail(std::string(text));
}

// Runs the Claude wording over replies from unusable to complete. The flag, the line and the
// button are compared per case; the heading, step, run line and failure text must come out the
// same whatever the reply was.
TEST(ClaudeAccount, TheLineSaysWhoIsSignedIn) {
  const char* other = "Sign in with a different Claude account";
  struct Case {
    ServiceReply reply;
    json signed_in;
    json line;
    const char* action;
  };
  // The first three cases give no boolean flag, and the string "true" counts as none. The later
  // ones vary the address and the plan: padded blanks are cut, "None" with a capital is not
  // "none", and an address that is blank or a number falls back to the sentence without one, even
  // where the plan is none.
  const Case cases[] = {
      {failed_request("no daemon port file"), nullptr, nullptr, other},
      {std::string("not json"), nullptr, nullptr, other},
      {std::string(R"({"engine":"claude","signed_in":"true"})"), nullptr, nullptr, other},
      {std::string(R"({"engine":"claude","signed_in":false})"), false,
       "Claude Code isn't signed in to a Claude account yet.", "Sign in to Claude"},
      {std::string(
           R"({"engine":"claude","signed_in":true,"account_email":"  ana@example.com ","account_plan":"none"})"),
       true,
       "Signed in to Claude as ana@example.com, but Claude doesn't see a Pro or Max plan on that account. If "
       "your plan "
       "is on a different Claude account, sign in with that one.",
       other},
      {std::string(
           R"({"engine":"claude","signed_in":true,"account_email":"ana@example.com","account_plan":"None"})"),
       true, "Signed in to Claude as ana@example.com.", other},
      {std::string(R"({"engine":"claude","signed_in":true,"account_email":"   ","account_plan":"none"})"),
       true, "Signed in to Claude.", other},
      {std::string(R"({"engine":"claude","signed_in":true,"account_email":7})"), true, "Signed in to Claude.",
       other},
  };
  for (const Case& c : cases) {
    const json section = claude_account_section(c.reply, false, kAccountLocale);
    // Prints the whole section when a check in this round fails, since the cases carry no names.
    SCOPED_TRACE(section.dump());
    EXPECT_EQ(section["signed_in"], c.signed_in);
    EXPECT_EQ(section["line"], c.line);
    EXPECT_EQ(section["action"], c.action);
    EXPECT_EQ(section["heading"], "Claude account");
    EXPECT_EQ(section["step"], "quobel-signin");
    EXPECT_EQ(section["run_line"], R"(PATH="$HOME/.local/bin:$PATH"; export PATH; claude auth login)");
    // The placeholder must survive in the text, because the reason is known only when a sign-out
    // has failed and the page puts it in.
    EXPECT_EQ(section["failed"], "Couldn't sign Claude Code out: {why}");
  }
  // Without a reply the engine is null. With one it is passed on whatever its type, which is why
  // an object comes back whole below.
  EXPECT_EQ(claude_account_section(failed_request("x"), false, kAccountLocale)["engine"], nullptr);
  EXPECT_EQ(claude_account_section(std::string(R"({"engine":{"x":1},"signed_in":true})"), false,
                                   kAccountLocale)["engine"],
            json::parse(R"({"x":1})"));
}

// The address holds both "Claude" and "anthropic" on purpose: a rewording that ran over the
// finished line without sparing the address would change it and fail here.
TEST(ClaudeAccount, UnderCodexTheWordsChangeButTheAddressStays) {
  const json section = claude_account_section(
      std::string(
          R"({"engine":"codex","signed_in":true,"account_email":"Claude.Fan@anthropic.example","account_plan":"paid"})"),
      true, kAccountLocale);
  EXPECT_EQ(section["line"], "Signed in to ChatGPT as Claude.Fan@anthropic.example.");
  EXPECT_EQ(section["heading"], "ChatGPT account");
  EXPECT_EQ(section["action"], "Sign in with a different ChatGPT account");
  EXPECT_EQ(section["hint"],
            "Use the ChatGPT account whose subscription you want Codex to use for this vault.");
  EXPECT_EQ(section["link_note"], "Finish signing in to ChatGPT in the browser window Codex opened.");
  EXPECT_EQ(section["engine"], "codex");
  EXPECT_EQ(section["run_line"], R"(PATH="$HOME/.local/bin:$PATH"; export PATH; codex login)");
  // The needs-plan line keeps an address that holds an engine's name.
  const json plan = claude_account_section(
      std::string(R"({"signed_in":true,"account_email":"Claude@example.com","account_plan":"none"})"), true,
      kAccountLocale);
  EXPECT_TRUE(
      plan["line"].get<std::string>().starts_with("Signed in to ChatGPT as Claude@example.com, but ChatGPT "))
      << plan["line"];
}

// Covers the four pairs of flags, then replies where one flag is missing or null, then replies
// that are no object, and last the two ways to fail.
TEST(AgentEngineChoice, BothSignInFlagsDecideAndTheRestPassesThrough) {
  struct Case {
    ServiceReply reply;
    bool codex;
    // The value is the full text of the expected object, the error the expected message, so one
    // column serves both outcomes.
    std::expected<const char*, const char*> want;
  };
  // In the third case the reply brings its own choice and engine, and both must be overwritten
  // where they stand. The null and array replies lose their content and leave just the two members
  // that are set.
  const Case cases[] = {
      {std::string(R"({"claude_signed_in":true,"codex_signed_in":true,"chosen":false})"), false,
       R"({"claude_signed_in":true,"codex_signed_in":true,"chosen":false,"choice":"ask","engine":"claude"})"},
      {std::string(R"({"claude_signed_in":true,"codex_signed_in":false})"), false,
       R"({"claude_signed_in":true,"codex_signed_in":false,"choice":"claude","engine":"claude"})"},
      {std::string(R"({"claude_signed_in":false,"codex_signed_in":true,"choice":"x","engine":"claude"})"),
       true, R"({"claude_signed_in":false,"codex_signed_in":true,"choice":"codex","engine":"codex"})"},
      {std::string(R"({"claude_signed_in":false,"codex_signed_in":false})"), false,
       R"({"claude_signed_in":false,"codex_signed_in":false,"choice":"ask","engine":"claude"})"},
      {std::string(R"({"claude_signed_in":true})"), false,
       R"({"claude_signed_in":true,"choice":"waiting","engine":"claude"})"},
      {std::string(R"({"claude_signed_in":true,"codex_signed_in":null})"), false,
       R"({"claude_signed_in":true,"codex_signed_in":null,"choice":"waiting","engine":"claude"})"},
      {std::string("null"), true, R"({"choice":"waiting","engine":"codex"})"},
      {std::string("[true,true]"), false, R"({"choice":"waiting","engine":"claude"})"},
      {std::string("{"), false, std::unexpected("EOF while parsing an object at line 1 column 1")},
      {failed_request("no daemon port file"), false, std::unexpected("no daemon port file")},
  };
  for (const Case& c : cases) {
    auto got = agent_engine_choice(c.reply, c.codex);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().to_string();
      // Comparing the dumped text rather than parsed JSON also checks the order of the members,
      // which the ordered type keeps.
      EXPECT_EQ(got->dump(), *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().to_string(), c.want.error());
    }
  }
}

// Filled by the callbacks during one sign-out. A new record is made for each case, so the counts
// do not add up across the table.
struct SignOutRecord {
  std::vector<std::string> pages;
  int posts = 0;
};

// A page is expected for the exact word "claude" alone, and a post for "claude" or "codex". For
// "Claude", a missing engine or an unreadable account both counts stay at zero.
TEST(ClaudeSignOut, OpensTheProvidersPageForClaudeOnlyAndPostsOnlyForAKnownEngine) {
  EXPECT_EQ(claude_sign_out_address(), "https://claude.ai/logout");
  struct Case {
    ServiceReply account;
    ServiceReply posted;
    const char* want;
    std::size_t pages;
    int posts;
  };
  // The last case expects the page to be opened although the post fails, so the page does not
  // depend on the post's success. A posted answer that is not JSON, such as "Logged out", comes
  // back as the error text.
  const Case cases[] = {
      {std::string(R"({"engine":"claude","signed_in":true})"),
       std::string(R"({"signed_out":true,"ok":true})"), R"({"signed_out":true,"ok":true})", 1, 1},
      {std::string(R"({"engine":"codex"})"), std::string(R"({"ok":false,"signed_out":false})"),
       R"({"ok":false,"signed_out":false})", 0, 1},
      {std::string(R"({"engine":"Claude"})"), std::string("{}"),
       R"({"error":"Unknown AI engine","ok":false})", 0, 0},
      {std::string(R"({"signed_in":false})"), std::string("{}"),
       R"({"error":"Unknown AI engine","ok":false})", 0, 0},
      {std::string(R"(["claude"])"), std::string("{}"), R"({"error":"Unknown AI engine","ok":false})", 0, 0},
      {failed_request("no daemon port file"), std::string("{}"),
       R"({"error":"Could not establish the AI account","ok":false})", 0, 0},
      {std::string("<html>"), std::string("{}"),
       R"({"error":"Could not establish the AI account","ok":false})", 0, 0},
      {std::string(R"({"engine":"codex"})"), std::string("Logged out"),
       R"({"error":"Logged out","ok":false})", 0, 1},
      {std::string(R"({"engine":"claude"})"),
       failed_request("http://127.0.0.1:9/agent/sign-out: status code 500"),
       R"({"error":"http://127.0.0.1:9/agent/sign-out: status code 500","ok":false})", 1, 1},
  };
  for (const Case& c : cases) {
    SignOutRecord record;
    // The callbacks are given by position: read the account, open a page, post the sign-out. They
    // hold references to this round's case and record, so they must not outlive it.
    const SignOutSteps steps{[&] { return c.account; },
                             [&](std::string_view address) { record.pages.emplace_back(address); },
                             [&] {
                               ++record.posts;
                               return c.posted;
                             }};
    EXPECT_EQ(claude_sign_out(steps).dump(), c.want);
    // The count catches a page opened twice or not at all; the loop below then checks the address
    // of those that were opened.
    EXPECT_EQ(record.pages.size(), c.pages) << c.want;
    for (const std::string& page : record.pages) EXPECT_EQ(page, "https://claude.ai/logout");
    EXPECT_EQ(record.posts, c.posts) << c.want;
  }
}

// Shows the different answers to a missing service: sign-out and the account section still succeed
// and carry the trouble inside their JSON, while the engine choice fails as a command with the
// request's own text.
TEST(ClaudeSignOut, WithoutAServiceTheCommandsAnswerInsteadOfFailing) {
  testing::EngineTestVault v;
  auto call = [](const char* name, const char* payload) { return testing::call_app_command(name, payload); };
  EXPECT_EQ(call("claude_sign_out", "{}"),
            (testing::Answer{true, R"({"error":"Could not establish the AI account","ok":false})"}));
  const auto account = call("claude_account", R"({"locale":null})");
  ASSERT_TRUE(account.ok) << account.text;
  EXPECT_EQ(json::parse(account.text)["signed_in"], nullptr);
  EXPECT_EQ(call("agent_engine_choice", "{}"), (testing::Answer{false, "no daemon port file"}));
}

}  // namespace
}  // namespace tavrin::desktop
