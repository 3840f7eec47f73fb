/*
 * Tries the text filter on literal strings, then the session client against a real tmux server
 * owned by the fixture. Each test starts the sessions it needs on that server, and every client
 * made by sessions() points at its socket, so the machine's own tmux sessions stay out of the
 * results.
 */
#include "integrations/agents/agent_sessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integrations/agents/session_names.h"
#include "testing/tmux_server.h"

using ::testing::HasSubstr;

namespace tavrin::integrations::agents {
namespace {

// Only the control bytes go, not the printable rest of an escape sequence: ESC [2J leaves "[2J".
// The two-byte controls C2 9B and C2 85 vanish whole, C2 A0 stays, and the invalid byte FF comes
// out as U+FFFD.
TEST(AgentSessions, TerminalSafeTextKeepsLineFeedsAndDropsControls) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain — text ✓\nnext", "plain — text ✓\nnext"},
      {"a\x1b[2Jb\x03\r\n\x7f\tc", "a[2Jb\nc"},
      {"x\xc2\x9b"
       "31m\xc2\x85y\xc2\xa0z",
       "x31my\xc2\xa0z"},
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminal_safe_text(c.in), c.out) << c.in;
}

class TmuxSessionsTest : public ::testing::Test {
 protected:
  TmuxAgentSessions sessions(std::optional<std::filesystem::path> vault = std::nullopt) {
    return TmuxAgentSessions(TmuxOptions{.socket = server_.socket(), .vault = std::move(vault)});
  }
  testing::TmuxServer server_;
};

TEST_F(TmuxSessionsTest, ListsThisVaultsSessions) {
  EXPECT_EQ(sessions().list_sessions(), std::vector<std::string>{});  // no server yet
  const std::string tag = vault_path_fnv_tag("/vaults/home");
  // One name per rule: this vault's tag, another vault's tag, no tag at all, a foreign prefix, and
  // a different word after "qbl-".
  for (const std::string& name :
       std::vector<std::string>{"qbl-dreamer-weekly-" + tag + "-5", "qbl-dreamer-weekly-v00000000-6",
                                "tv-dreamer-daily-7", "other", "qbl-yours-" + tag + "-8"})
    server_.start_shell(name);
  // An untagged name is kept because nothing ties it to another vault; the one tagged v00000000 is
  // left out.
  EXPECT_EQ(sessions("/vaults/home").list_sessions(),
            (std::vector<std::string>{"qbl-dreamer-weekly-" + tag + "-5", "qbl-yours-" + tag + "-8",
                                      "tv-dreamer-daily-7"}));
  // Without a vault the tag is ignored and only "other" is dropped, leaving four of five.
  EXPECT_EQ(sessions().list_sessions()->size(), 4u);
}

TEST_F(TmuxSessionsTest, DeliversOneBracketedBlockWithoutControlKeys) {
  server_.start_agent("qbl-dreamer-weekly-5");
  // A second session whose name begins like the first must not take the text.
  server_.start_agent("qbl-dreamer-weekly-55");
  auto tmux = sessions();
  ASSERT_TRUE(tmux.deliver("qbl-dreamer-weekly-5", "first line\x03\nsecond \x1b[1mline"));
  // Ctrl-C would have ended the agent; the line feed inside the block stays text.
  EXPECT_EQ(server_.next_line("qbl-dreamer-weekly-5"), "<paste>first line");
  // The closing marker comes only after the second line, which proves both lines arrived as one
  // paste. ESC is gone, so "[1m" is plain text.
  EXPECT_EQ(server_.next_line("qbl-dreamer-weekly-5"), "second [1mline</paste>");
  // A second delivery must start from an empty input line, with no remainder of the first.
  ASSERT_TRUE(tmux.deliver("qbl-dreamer-weekly-5", "again"));
  EXPECT_EQ(server_.next_line("qbl-dreamer-weekly-5"), "<paste>again</paste>");

  auto missing = tmux.deliver("qbl-dreamer-gone-1", "x");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().to_string(), HasSubstr("qbl-dreamer-gone-1"));
}

}  // namespace
}  // namespace tavrin::integrations::agents
