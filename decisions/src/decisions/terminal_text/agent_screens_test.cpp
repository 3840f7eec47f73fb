/*
 * Feeds literal pane text to the screen readers and pins what they recognise and what they must
 * leave alone. Several tests walk a table that pairs a screen with its expected answer and print
 * the screen on a mismatch, so one run names every failing row. Accepted screens sit beside near
 * misses that differ in one detail, such as a missing glyph, another letter case or one more line
 * below, and so mark where a rule ends. The window limits are probed through a shared helper that
 * pushes a line up from the bottom. The tests share no state and can run in any order.
 */
#include "decisions/terminal_text/agent_screens.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavrin::decisions {
namespace {

// Puts `line` exactly `lines_below` + 1 lines from the bottom, as no final "\n" is added. With 19
// fillers it is the 20th line from the bottom and still inside a 20-line window; with 20 it is the
// 21st and outside. Where `line` itself holds a "\n", the count applies to its last part.
std::string padded_above(std::string_view line, int lines_below) {
  std::string screen(line);
  for (int i = 0; i < lines_below; ++i) screen += "\nfiller";
  return screen;
}

// The yes/no readers share one signature, so a new one can join this list. The rest return an
// optional or a vector and are checked one by one below.
TEST(AgentScreens, AnEmptyScreenShowsNothing) {
  for (const auto& test : std::vector<std::function<bool(std::string_view)>>{
           claude_signed_out, codex_signed_out, claude_busy, codex_busy, claude_blocking_dialog_shown,
           codex_model_switch_shown, claude_billing_notice_shown, theme_picker_shown,
           claude_folder_trust_shown, codex_folder_trust_shown, ready_for_input})
    EXPECT_FALSE(test(""));
  EXPECT_EQ(last_narration_line(""), std::nullopt);
  EXPECT_EQ(settings_error_file(""), std::nullopt);
  EXPECT_TRUE(stable_pane_lines("").empty());
}

TEST(AgentScreens, LinesComeFromTheBottom) {
  // A "\r" goes only when a "\n" follows it, so the unfinished last line keeps its own. The blank
  // line stays, because it counts towards the line windows.
  EXPECT_EQ(screen_lines("a\r\nb\n\nc\r"), (std::vector<std::string_view>{"a", "b", "", "c\r"}));
  EXPECT_EQ(screen_lines("a\n"), (std::vector<std::string_view>{"a"}));
  // The final "\n" must not count as a line; if it did, the last two would be "c" and an empty
  // one.
  EXPECT_EQ(last_screen_lines("a\nb\nc\n", 2), (std::vector<std::string_view>{"b", "c"}));
  EXPECT_EQ(last_non_empty_line("  $ ls  \n\n   \n"), "$ ls");
  EXPECT_EQ(last_non_empty_line("\n \n"), "");
}

TEST(AgentScreens, ClaudeBusyOnlyOnALiveSpinnerLineInTheLast20) {
  // Holds all the marks at once: a glyph at the line's start, the "…" and a bracketed part. The
  // rows below take one away at a time, and the second shows that colour codes around the glyph do
  // not hide it.
  const std::string spinner = "✻ Thinking… (12s · esc to interrupt)";
  struct Case {
    std::string screen;
    bool busy;
  } cases[] = {
      {spinner, true},
      {"\x1b[33m  ✶\x1b[0m Reading… (3s)\n❯ ", true},
      {"* Pondering… (esc to interrupt)", true},
      {"✻ Worked for 2m (12s · tokens)", false},  // no "…": a finished step
      {"  note ✻ Thinking… (12s · esc to interrupt)", false},
      {"✻ Thinking…", false},
      {padded_above(spinner, 19), true},
      {padded_above(spinner, 20), false},
  };
  for (const Case& c : cases) EXPECT_EQ(claude_busy(c.screen), c.busy) << c.screen;
  // The busy line need not be the bottom one, since the "›" prompt is drawn below it. Without the
  // "•" the same words do not count.
  EXPECT_TRUE(codex_busy("• Working (4s • esc to interrupt)\n› "));
  EXPECT_FALSE(codex_busy("Working (esc to interrupt)"));
  EXPECT_FALSE(codex_busy(padded_above("• Working (esc to interrupt)", 20)));
}

TEST(AgentScreens, SignInProblemsInAnyCase) {
  EXPECT_TRUE(claude_signed_out("Not logged in · Please run /login"));
  EXPECT_TRUE(claude_signed_out("API Error: 401 OAuth token has expired"));
  EXPECT_FALSE(claude_signed_out("logged in as pat"));
  EXPECT_TRUE(codex_signed_out("ERROR: REFRESH_TOKEN_INVALIDATED"));
  // The host is written in mixed case to show that it too is compared without regard to case. The
  // next 401 names another host and so says nothing about the Codex sign-in.
  EXPECT_TRUE(codex_signed_out("unexpected status 401 Unauthorized: https://API.openai.com/v1/responses"));
  EXPECT_FALSE(codex_signed_out("unexpected status 401 Unauthorized: https://proxy.example/v1"));
  EXPECT_TRUE(codex_signed_out("Sign in with ChatGPT to use Codex"));
}

// Reading goes past the tool call, its "⎿" output and the "Running" line to the older sentence
// above them, and past a bullet with no text. A bracket makes a tool call only with a name before
// it, so "(aside)" is narration. The limit counts characters: 118 "a" and two "é" are 120
// characters in 122 bytes, and none is cut.
TEST(AgentScreens, NarrationIsTheLatestSentenceThatIsNoToolCall) {
  struct Case {
    std::string screen;
    std::optional<std::string> narration;
  } cases[] = {
      {"⏺ I will read the ledger first. Then the cards.\n⏺ Bash(ls)\n  ⎿ a b\n• Running tests\n",
       "I will read the ledger first."},
      {"⏺ Next I check the bank:\n", "Next I check the bank"},
      {"  • Looking at the receipts now\n⏺ \n", "Looking at the receipts now"},
      {"⏺ Read(notes.md)\n", std::nullopt},
      {"⏺ (aside) still here\n", "(aside) still here"},
      {"⏺Glued\n", std::nullopt},
      {"⏺ " + std::string(130, 'a') + "\n", std::string(120, 'a')},
      {"⏺ " + std::string(118, 'a') + "éé:::\n", std::string(118, 'a') + "éé"},
  };
  for (const Case& c : cases) EXPECT_EQ(last_narration_line(c.screen), c.narration) << c.screen;
}

TEST(AgentScreens, DialogsAndNoticesNearTheBottom) {
  EXPECT_TRUE(claude_blocking_dialog_shown("How is Claude doing this session? (optional)"));
  // Forty fillers make the dialog the 41st line from the bottom, one above the 40-line window.
  EXPECT_FALSE(claude_blocking_dialog_shown(padded_above("Claude wants to use your browser", 40)));
  EXPECT_TRUE(codex_model_switch_shown("Approaching rate limits\n› Keep current model"));
  EXPECT_FALSE(codex_model_switch_shown("Approaching rate limits"));
  // The billing notice is drawn at the bottom of a pane of any height.
  std::string tall;
  for (int i = 0; i < 60; ++i) tall += "line\r\n";
  EXPECT_TRUE(claude_billing_notice_shown(tall + "auto-mode-classifier-billing\n\n  Enter to continue\n"));
  // With 39 fillers "Enter to continue" is the 40th line from the bottom and the billing line the
  // 41st. Half a notice inside the window is not enough.
  EXPECT_FALSE(
      claude_billing_notice_shown(padded_above("auto-mode-classifier-billing\nEnter to continue", 39)));
  // Unlike the sign-in checks, the notice is matched in its exact letter case, as is the folder
  // question below.
  EXPECT_FALSE(claude_billing_notice_shown("auto-mode-classifier-billing\nENTER TO CONTINUE"));
  EXPECT_TRUE(theme_picker_shown("Choose the text style that looks best"));
  EXPECT_TRUE(claude_folder_trust_shown("Do you trust the files in this folder?"));
  EXPECT_FALSE(claude_folder_trust_shown("DO YOU TRUST THE FILES IN THIS FOLDER?"));
  // Codex's folder question needs both phrases: Enter is pressed on the real dialog only.
  EXPECT_TRUE(codex_folder_trust_shown("Do you trust this folder?\n› 1. Yes, Trust and continue"));
  EXPECT_FALSE(codex_folder_trust_shown("Trust and continue"));
}

// Text typed behind "❯" still counts as ready, while a numbered option there is a menu. What
// stands lowest decides: an old menu above a fresh prompt does not block it, but a dialog below
// the prompt does. "Not logged in" blocks as a "⎿" notice, not as words in the conversation. A
// plain ">" is no prompt here.
TEST(AgentScreens, ReadyForInputAtAnEmptyPromptOnly) {
  struct Case {
    std::string screen;
    bool ready;
  } cases[] = {
      {"╭────────╮\n│ ❯      │\n╰────────╯\n  ? for shortcuts", true},
      {"\x1b[2m│\x1b[0m ❯ draft text", true},
      {"Do you want to proceed?\n❯ 1. Yes, proceed\n  2. No", false},
      {"❯ 1. Yes\n│ ❯ ", true},
      {"│ ❯ \nHow is Claude doing this session?", false},
      {"> hi\n  ⎿  Not logged in · Please run /login\n│ ❯ ", false},
      {"> I am not logged in at the bank yet\n│ ❯ ", true},
      {padded_above("❯ ", 20), false},
      {"> ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ready_for_input(c.screen), c.ready) << c.screen;
}

TEST(AgentScreens, SettingsErrorNamesAnAbsoluteJsonFile) {
  // The menu has to stand below the heading for the screen to count. One row has its text above
  // the heading and no tail, and names no file.
  const std::string tail =
      "\n\n  Invalid value\n ❯ 1. Exit and fix manually\n   2. Continue without these settings\n";
  struct Case {
    std::string screen;
    std::optional<std::string> file;
  } cases[] = {
      {"old\n  Settings Error  \n\n  /home/pat/.claude/settings.json" + tail,
       "/home/pat/.claude/settings.json"},
      {" Settings Error\n C:\\Users\\pat\\.claude\\settings.json" + tail,
       "C:\\Users\\pat\\.claude\\settings.json"},
      {"Settings Error\n.claude/settings.json" + tail, std::nullopt},
      {"Settings Error\n/home/pat/.claude/settings.toml" + tail, std::nullopt},
      {"Exit and fix manually\nSettings Error\n/home/pat/.claude/settings.json\n", std::nullopt},
      {"Settings Errors\n/home/pat/a.json" + tail, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_error_file(c.screen), c.file) << c.screen;
}

// Both lists drop the meter. Only the second also drops the spinner and the token count, so the
// first can still change while the agent works.
TEST(AgentScreens, PaneLinesThatDoNotMoveWhileWaiting) {
  const std::string screen = "a\nctx: 40%\n✻ Thinking… (esc to interrupt)\n1.2k tokens\nb";
  EXPECT_EQ(stable_pane_lines(screen),
            (std::vector<std::string_view>{"a", "✻ Thinking… (esc to interrupt)", "1.2k tokens", "b"}));
  EXPECT_EQ(pane_lines_without_activity(screen), (std::vector<std::string_view>{"a", "b"}));
}

// The words must match whole: "yourself" and "troubleshooting" are ordinary rounds. Only one
// prefix goes, so "qbl-tv-yours" becomes "tv-yours", which still counts as unattended.
TEST(AgentScreens, UnattendedRoundNames) {
  struct Case {
    const char* name;
    bool unattended;
  } cases[] = {
      {"qbl-yours-ab12-99", false},
      {"tv-troubleshoot-ab12-99", false},
      {"qbl-weekly-ab12-99", true},
      {"qbl-tv-yours", true},
      {"yours", false},
      {"qbl-dreamer-yours-ab12", false},
      {"qbl-troubleshooting", true},
      {"qbl-yourself-1", true},
      {"troubleshoot", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_unattended_round_name(c.name), c.unattended) << c.name;
}

}  // namespace
}  // namespace tavrin::decisions
