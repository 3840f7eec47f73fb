/*
 * Pins the harness name and checks which pane texts make claude_billing_notice_needs_enter ask for
 * Enter. The billing marker without the prompt gives false, and so does the prompt in capitals.
 */
#include "integrations/agents/claude_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::integrations::agents {
namespace {

TEST(ClaudeHarness, NameAndBillingNotice) {
  EXPECT_EQ(claude_harness_name(), "claude-code");
  std::string filler;
  // Forty filler lines push the marker and prompt down the pane; the same pair is then expected to
  // give false.
  for (int i = 0; i < 40; ++i) filler += "line\r\n";
  struct Case {
    std::string pane;
    bool enter;
  } cases[] = {
      {"header\nauto-mode-classifier-billing\n\n  Enter to continue\n", true},
      {"header\r\nauto-mode-classifier-billing\r\n", false},
      {filler + "auto-mode-classifier-billing\nEnter to continue\n", false},
      {"auto-mode-classifier-billing\nENTER TO CONTINUE\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(claude_billing_notice_needs_enter(c.pane), c.enter) << c.pane;
}

}  // namespace
}  // namespace tavrin::integrations::agents
