/*
 * Checks that the Claude and Codex readers return the exact line asking for a sign-in, or nothing
 * when the same words stand elsewhere on the screen. The positive cases pin the returned text once
 * escapes, borders and the "⎿" or "■" marker are gone. The negative ones reuse the same phrases
 * and change what surrounds them. Many Claude screens go through a helper that draws an idle input
 * box beneath them, because what lies below a notice or menu decides the answer.
 */
#include "decisions/terminal_text/sign_in_screens.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// The leading line feed ends the text above, so a text that already ends in one gets a blank line
// before the box. The cases use both forms, and both must be accepted.
constexpr std::string_view kBox =
    "\n╭──────────────────────────────────────╮\n│ ❯                                    │\n"
    "╰──────────────────────────────────────╯\n  ? for shortcuts";

std::string with_box(std::string_view above) {
  return std::string(above) + std::string(kBox);
}

// The login menus stand without the box, because a prompt below the menu makes it a quotation; the
// refusals have the box under them.
TEST(SignInScreens, ClaudeOwnScreensAskForTheSignIn) {
  struct Case {
    std::string screen;
    std::optional<std::string> line;
  } cases[] = {
      {"Select login method:\n\n ❯ 1. Claude account with subscription\n   2. Anthropic Console account\n",
       "Select login method:"},
      {"│ Select login method: │\n│ ❯ 1. Claude account │\n│   2. Console account │", "Select login method:"},
      {with_box("> Summarise March\n  ⎿  Invalid API key · Please run /login\n"),
       "Invalid API key · Please run /login"},
      {with_box(
           "> go\n  ⎿  API Error: 401 {\"error\":{\"type\":\"authentication_error\"}} · Please run /login"),
       "API Error: 401 {\"error\":{\"type\":\"authentication_error\"}} · Please run /login"},
      {with_box("> go\n  \x1b[31m⎿  OAuth token has expired\x1b[0m\n\n"), "OAuth token has expired"},
  };
  for (const Case& c : cases) EXPECT_EQ(claude_sign_in_screen(c.screen), c.line) << c.screen;
}

// What the person or the agent's tools wrote is never the agent asking.
TEST(SignInScreens, ClaudeTextThatOnlyQuotesASignInIsNone) {
  // The Bash case carries the same notice as an accepted screen; only the "⏺ Bash(…)" line above
  // its "⎿" turns the answer to none.
  const std::string cases[] = {
      "",
      // The person's note, as sent and as still typed.
      with_box("> [Note from the user] I am not logged in at the bank yet\n\n⏺ Understood, I will wait."),
      "> Not logged in · Please run /login\n│ ❯ Invalid API key │",
      // A tool's output, as the last thing on the screen and further up.
      with_box("⏺ Bash(curl -s https://bank.example/api)\n  ⎿  Invalid API key · Please run /login"),
      with_box("⏺ Read(notes/login.md)\n  ⎿  Select login method:\n     ❯ 1. Claude account\n       2. "
               "Console"),
      with_box("> go\n  ⎿  Invalid API key\n\n⏺ The bank refused the old token; I asked for a new one."),
      // The agent's own words about a sign-in, and a phrase inside a line.
      with_box("⏺ The portal says: Not logged in. Please run /login on their site."),
      with_box("  ⎿  The server said: invalid api key"),
      // A login screen quoted while the agent works, or with a prompt below it.
      "Select login method:\n ❯ 1. Claude account\n   2. Console\n\n✻ Thinking… (3s · esc to interrupt)",
      with_box("Select login method:\n ❯ 1. Claude account\n   2. Console"),
      // A notice that is not the last output.
      "> go\n  ⎿  Not logged in\nmore output",
  };
  for (const std::string& screen : cases) EXPECT_EQ(claude_sign_in_screen(screen), std::nullopt) << screen;
}

TEST(SignInScreens, CodexOwnScreensOnly) {
  EXPECT_EQ(codex_sign_in_screen(
                "  Sign in with ChatGPT to use Codex as part of your paid plan\n\n"
                "> 1. Sign in with ChatGPT\n  2. Provide your own API key\n\n  Press Enter to continue"),
            "Sign in with ChatGPT to use Codex as part of your paid plan");
  EXPECT_EQ(
      codex_sign_in_screen("■ unexpected status 401 Unauthorized: https://api.openai.com/v1/responses\n\n› "),
      "unexpected status 401 Unauthorized: https://api.openai.com/v1/responses");
  // The prompt may also sit inside a drawn box, and a bare error code counts as a refusal without
  // any 401.
  EXPECT_EQ(codex_sign_in_screen("■ refresh_token_invalidated\n╭────╮\n│ › │"), "refresh_token_invalidated");

  // Two of these repeat the 401 accepted above: in one a "•" line follows, so the error is no
  // longer the last output, and in the other the host is not api.openai.com. The last case is a
  // real menu with a prompt below it.
  const std::string none[] = {
      "",
      "› I am not logged in, sign in with ChatGPT to use Codex later\n",
      "• Ran curl https://api.openai.com\n  └ 401 Unauthorized: invalid_api_key\n\n› ",
      "■ unexpected status 401 Unauthorized: https://api.openai.com\n• Retrying with the new key\n› ",
      "■ unexpected status 401 Unauthorized: https://proxy.example/v1\n› ",
      "Sign in with ChatGPT to use Codex\n> 1. Sign in\n  2. API key\n› what now",
  };
  for (const std::string& screen : none) EXPECT_EQ(codex_sign_in_screen(screen), std::nullopt) << screen;
}

}  // namespace
}  // namespace tavrin::decisions
