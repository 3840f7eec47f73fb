/*
 * Checks each combination of present and absent times, and which message kinds get the mark.
 */
#include "integrations/agents/session_progress.h"

#include <gtest/gtest.h>

namespace tavrin::integrations::agents {
namespace {

TEST(SessionTimesLine, BothOneOrNone) {
  EXPECT_EQ(session_times_line("09:30", "09:41"), "Started 09:30 · last moved 09:41");
  EXPECT_EQ(session_times_line("09:30", std::nullopt), "Started 09:30");
  // With no start before it, the phrase begins the line and takes a capital.
  EXPECT_EQ(session_times_line(std::nullopt, "09:41"), "Last moved 09:41");
  EXPECT_EQ(session_times_line(std::nullopt, std::nullopt), std::nullopt);
}

TEST(MessageDisplayText, MarksToolCalls) {
  EXPECT_EQ(message_display_text({std::nullopt, "tool", "Bash: ls"}), "› Bash: ls");
  EXPECT_EQ(message_display_text({std::nullopt, "said", "Done."}), "Done.");
  // The kind is compared exactly, so "Tool" counts as ordinary text.
  EXPECT_EQ(message_display_text({std::nullopt, "Tool", "x"}), "x");
}

}  // namespace
}  // namespace tavrin::integrations::agents
