/*
 * Follows a review note from the choice of its session to the agent's input box, with a real tmux
 * server and a scripted agent. A busy round gets the note. With none busy, a session of the
 * person's own is opened for it. Delivery goes on after the session's name has been returned, so
 * the tests wait for its log line first and look at the pane and the submitted texts afterwards.
 */
#include "integrations/agents/review_notes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/session_tasks.h"
#include "testing/log_lines.h"
#include "testing/scoped_env.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::integrations::agents {
namespace {

constexpr std::string_view kReviewNote = "Split the grocery bill by week.";

// Real tmux on a private server, the stand-in agent as "claude" on PATH, its first run done.
class ReviewNoteTest : public tavrin::testing::AgentSessionTest {
 protected:
  ReviewNoteTest() : AgentSessionTest("review-notes") {}
  void SetUp() override {
    AgentSessionTest::SetUp();
    share_agent_files();
    path_.emplace("PATH", bin_.string() + ":/usr/bin:/bin");
    std::ofstream(root_ / "home" / ".claude.json") << R"({"hasCompletedOnboarding": true})";
    write_scenario(json::object());
  }
  // The note as the stand-in shows it once submitted.
  bool shows_note(const std::string& session) const {
    return pane(session).find("> " + std::string(kReviewNote)) != std::string::npos;
  }

  testing::LogLines log_{"tavrin::integrations::agents"};
  std::optional<testing::ScopedEnv> path_;
};

// Blanks and a line end around the name don't count, but the rest is compared exactly: "zsh" and
// "-zsh" are idle, while "Bash" and "-bash" are busy.
TEST(PaneCommandBusy, OnlyAProgramThatIsNoShellCounts) {
  for (std::string_view idle :
       {"", "  ", "sh", "bash", "zsh", "-zsh", "fish", "pwsh", "powershell", " bash\n"})
    EXPECT_FALSE(pane_command_busy(idle)) << idle;
  for (std::string_view busy : {"node", "claude", "codex", "python3", "Bash", "-bash"})
    EXPECT_TRUE(pane_command_busy(busy)) << busy;
}

TEST_F(ReviewNoteTest, WithNoBusyRoundTheNoteStartsThePersonsOwnSession) {
  // A round pane back at its shell is not busy.
  const std::string idle = round_name("weekly");
  ASSERT_TRUE(server_.tmux({"new-session", "-d", "-s", idle, "/bin/bash"}));
  utils::Runtime rt(2);
  auto opened =
      utils::block_on(rt, open_person_session({"review", vault_, std::nullopt}, std::string(kReviewNote)));
  // Two results are nested here: the outer one tells whether the opening ran, the inner one holds
  // the session's name or why there is none.
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto& name = *opened;
  ASSERT_TRUE(name) << name.error().to_string();
  // The "yours" beginning tells a newly opened session from a round, whose name begins with
  // "qbl-dreamer-".
  EXPECT_TRUE(name->starts_with("qbl-yours-" + tag_ + "-")) << *name;
  auto delivered = log_.when("review note: delivered into " + *name);
  ASSERT_EQ(delivered.wait_for(std::chrono::minutes(2)), std::future_status::ready) << pane(*name);
  EXPECT_TRUE(wait_until([&] { return shows_note(*name); })) << pane(*name);
  // A note typed into the idle pane would have been run by bash as a command.
  EXPECT_FALSE(shows_note(idle));
}

TEST_F(ReviewNoteTest, OfTwoBusyRoundsTheOneSortingLastGetsTheNote) {
  const std::string first = round_name("narrative");
  // The same cadence is asked for twice, and the test relies on the second name sorting after the
  // first.
  const std::string second = round_name("narrative");
  start_fake(first);
  start_fake(second);
  // Sorts after both, but only a shell runs in it.
  const std::string shell = round_name("weekly");
  ASSERT_TRUE(server_.tmux({"new-session", "-d", "-s", shell, "/bin/bash"}));
  // Routing goes by the command in the pane, so the shell must be what tmux reports before the
  // note is sent.
  ASSERT_TRUE(wait_until([&] {
    return tmux_out({"display-message", "-p", "-t", exact_tmux_target(shell), "#{pane_current_command}"}) ==
           "bash\n";
  }));

  // The future is taken before the note is routed, so the log line can't pass unseen.
  auto delivered = log_.when("review note: delivered into " + second);
  auto name = route_review_note({"review", vault_, std::nullopt}, std::string(kReviewNote));
  ASSERT_TRUE(name) << name.error().to_string();
  EXPECT_EQ(*name, second);
  ASSERT_EQ(delivered.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_TRUE(wait_until([&] { return shows_note(second); })) << pane(second);
  EXPECT_FALSE(shows_note(first));
  // Exactly one entry shows that the note was neither submitted twice nor given to both rounds.
  EXPECT_EQ(submitted(), std::vector<std::string>{std::string(kReviewNote)});
}

TEST_F(ReviewNoteTest, AnAgentThatNeverShowsItsInputBoxDropsTheNoteAtTheDeadlineOrTheStop) {
  const std::string session = round_name("narrative");
  start_fake(session, json{{"screens", {{{"name", "loading"}, {"text", "Loading the project…"}}}}},
             "Loading");
  // Called directly and not through the routing, so it has returned, with its outcome logged, when
  // the next line looks. The first figure is the deadline, which the message repeats as "1 s".
  deliver_review_note(session, std::string(kReviewNote),
                      {std::chrono::seconds(1), std::chrono::milliseconds(100)});
  EXPECT_TRUE(log_.has("review note: " + session +
                       " did not show Claude Code's input box within 1 s; the note was not typed"));
  EXPECT_TRUE(submitted().empty());
  // Stricter than the check before it: not even unsubmitted keys may have reached the loading
  // screen.
  EXPECT_FALSE(screen_keys("loading"));

  // The service's stop ends the wait long before its deadline.
  std::stop_source stopping;
  // The stop is requested before the call, so a wait that looked only at its one-hour deadline
  // would hang the test.
  stopping.request_stop();
  deliver_review_note(session, std::string(kReviewNote), {std::chrono::hours(1), std::chrono::minutes(1)},
                      stopping.get_token());
  EXPECT_TRUE(log_.has("review note: the service stopped before " + session +
                       " showed its input box; the note was not typed"));
  EXPECT_TRUE(submitted().empty());
}

}  // namespace
}  // namespace tavrin::integrations::agents
