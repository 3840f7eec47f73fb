/*
 * Runs a table of captured panes through pane_menu_question and compares the answers exactly, so
 * an empty line differs from no answer.
 */
#include "daemon/agent_views/pane_menu_question.h"

#include <gtest/gtest.h>

namespace tavrin::daemon::agent_views {
namespace {

TEST(PaneMenuQuestion, ReadsTheLineAPersonReadsAboveTheMenu) {
  struct Case {
    const char* what;
    const char* pane;
    std::optional<std::string> question;
  } cases[] = {
      {"the prompt on the first option", "Do you want to proceed?\n❯ 1. Yes\n  2. No",
       "Do you want to proceed?"},
      {"options above the prompt", "Edit the ledger?\n1. Yes\n2. No\n❯ ", "Edit the ledger?"},
      {"the nearest question further up", "Really?\nThe file is large\n1. Go\n2. Stop\n▶ x", "Really?"},
      {"no question: the line above the options", "Pick one\n1. a\n2. b\n> go", "Pick one"},
      {"no question: an empty line above the options", "\n1. a\n❯ b", ""},
      {"a bare \">\" prompt", "Go on?\n>", "Go on?"},
      {"the first prompt line wins", "First?\n> a\nSecond?\n❯ b", "First?"},
      {"a carriage return stays in the line", "Keep?\r\n❯ 1. Yes", "Keep?\r"},
      {"the prompt on the top line", "❯ 1. Yes\nDo you want to proceed?", std::nullopt},
      {"no prompt line", "Do you want to proceed?\n  1. Yes\n  2. No\n", std::nullopt},
      {"an indented glyph is no prompt line", "Go?\n  ❯ 1. Yes", std::nullopt},
      {"options up to the top", "1. Yes\n2. No\n❯ ", std::nullopt},
      {"an empty pane", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pane_menu_question(c.pane), c.question) << c.what;
}

}  // namespace
}  // namespace tavrin::daemon::agent_views
