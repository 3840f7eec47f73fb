/*
 * Checks the path from a drawn menu to the keys that answer it, first step by step (column, menu,
 * choice, keys) and then end to end through the two answering functions. The screens are small
 * literals in which indentation matters: one blank more or less moves a row out of its menu and
 * changes the expected result.
 */
#include "decisions/terminal_text/dialog_options.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using Keys = std::vector<std::string>;

// The options all start at column 3: the first as 1 blank + cursor + 1 blank, the others after 3
// blanks. The question at column 1 ends the menu above and the blank line ends it below, so three
// options remain.
const std::string kPermissionNumbered =
    " Bash command\n   rm -rf build\n Do you want to proceed?\n"
    " ❯ 1. Yes\n   2. Yes, and don't ask again for rm commands\n"
    "   3. No, and tell Claude what to do differently (esc)\n\n Enter to confirm · Esc to cancel\n";

// The first two lines show why the cursor counts as a column: 2 + 1 + 1 for the marked row equals
// the four blanks of the unmarked one.
TEST(DialogOptions, ColumnsCountCharactersAfterTheCursor) {
  EXPECT_EQ(option_column("  ❯ 1. Yes"), 4u);
  EXPECT_EQ(option_column("    2. No"), 4u);
  EXPECT_EQ(option_column(" ❯❯  Yes"), 4u);
  EXPECT_EQ(option_column("\u3000> x"), 3u);
  EXPECT_EQ(option_column("   "), std::nullopt);
}

// A hint line ends the menu rather than being skipped, so "c" below it is not collected. "alone"
// is at column 2 and "elsewhere" at 4, which leaves one option and therefore no menu.
TEST(DialogOptions, MenusReadOffTheScreen) {
  struct Case {
    std::string screen;
    std::optional<DialogOptions> menu;
  } cases[] = {
      {kPermissionNumbered, DialogOptions{{"1. Yes", "2. Yes, and don't ask again for rm commands",
                                           "3. No, and tell Claude what to do differently (esc)"},
                                          0,
                                          true}},
      // The footer at the options' column is no option; the question at another column is none.
      {"Pick one\n  Yes\n❯ No\n  Enter to confirm\n", DialogOptions{{"Yes", "No"}, 1, false}},
      {"  a\n> b\n  to cancel press esc\n\n  c\n", DialogOptions{{"a", "b"}, 1, false}},
      {"▶ only\n", std::nullopt},
      {"> alone\n    elsewhere\n", std::nullopt},
      {"no cursor\n  a\n  b\n", std::nullopt},
      {"  1. One\n❯ Two\n", DialogOptions{{"1. One", "Two"}, 1, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_dialog_options(c.screen), c.menu) << c.screen;
}

// In the second row "ask" wins at index 2 although another refusal stands above it. A blocking
// refusal is picked only where it is the sole one, and an exit never is, even if that leaves no
// answer.
TEST(DialogOptions, DecliningNeverEndsTheAgent) {
  struct Case {
    std::vector<std::string> options;
    std::optional<std::size_t> pick;
  } cases[] = {
      {{"1. Yes", "2. No, exit"}, std::nullopt}, {{"Yes", "No, block always", "No, and ask later", "No"}, 2},
      {{"Yes", "No, block always", "No"}, 2},    {{"Yes", "No, block always"}, 1},
      {{"1. Yes", "12. no thanks"}, 1},          {{"Yes", "Nope"}, 1},
      {{"Yes", "Maybe"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_decline_option(c.options), c.pick) << c.options.back();
}

TEST(DialogOptions, KeysThatChooseAnOption) {
  EXPECT_EQ(keys_to_choose_option(0, true, 2), (Keys{"3", "Enter"}));
  EXPECT_EQ(keys_to_choose_option(0, false, 2), (Keys{"Down", "Down", "Enter"}));
  EXPECT_EQ(keys_to_choose_option(1, false, 0), (Keys{"Up", "Enter"}));
  EXPECT_EQ(keys_to_choose_option(1, false, 1), (Keys{"Enter"}));
}

TEST(DialogOptions, AnswersToTrustAndPermissionQuestions) {
  EXPECT_EQ(answer_permission_dialog(kPermissionNumbered), (Keys{"3", "Enter"}));
  // The same refusal without numbers: the cursor is on index 0 and the target is 2, so two steps
  // replace the "3".
  EXPECT_EQ(answer_permission_dialog(
                "Do you want to proceed?\n❯ Yes\n  Yes, and don't ask again\n  No, and tell Claude\n"),
            (Keys{"Down", "Down", "Enter"}));
  // The question is recognised, but its only refusal would exit, so no keys are given.
  EXPECT_EQ(
      answer_permission_dialog("Allow this read outside the working directory?\n❯ 1. Yes\n  2. No, exit\n"),
      std::nullopt);
  EXPECT_EQ(answer_permission_dialog("❯ 1. Yes\n  2. No\n"), std::nullopt) << "no permission question";
  // A trust question that also mentions proceeding is a trust menu.
  const std::string trust =
      "Do you trust the files in this folder?\nDo you want to proceed?\n  1. Yes, proceed\n❯ 2. No, exit\n";
  EXPECT_EQ(answer_permission_dialog(trust), std::nullopt);
  // A number chooses directly, wherever the cursor stands; here it is on row 2. The unnumbered
  // menu below has to move up first.
  EXPECT_EQ(answer_trust_prompt(trust), (Keys{"1", "Enter"}));
  EXPECT_EQ(answer_trust_prompt("  Yes, I trust this folder\n❯ No, exit\n"), (Keys{"Up", "Enter"}));
  // "trust this folder" also occurs inside the refusal, which must not be taken for consent.
  EXPECT_EQ(answer_trust_prompt("❯ No, I do not trust this folder\n  Exit\n"), std::nullopt);
  EXPECT_EQ(answer_trust_prompt("no menu here"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::decisions
