#include "integrations/agents/session_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "integrations/agents/agent_harness.h"
#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/sweeper/activity_watch.h"
#include "testing/scoped_env.h"

using ::testing::HasSubstr;

namespace tavrin::integrations::agents {
namespace {

// Real tmux on a private server, the stand-in agent as "claude" on PATH, its first run done.
class SessionHostTest : public tavrin::testing::AgentSessionTest {
 protected:
  SessionHostTest() : AgentSessionTest("session-host") {}
  void SetUp() override {
    AgentSessionTest::SetUp();
    share_agent_files();
    path_.emplace("PATH", bin_.string() + ":/usr/bin:/bin");
    std::ofstream(root_ / "home" / ".claude.json") << R"({"hasCompletedOnboarding": true})";
    write_scenario(json::object());
  }
  std::optional<testing::ScopedEnv> path_;
};

TEST_F(SessionHostTest, APromptDecidesBetweenARoundAndThePersonsOwnSession) {
  auto host = new_session_host();
  EXPECT_EQ(host->name(), "psmux");
  // The kind does not matter without a prompt: the person's own session.
  auto yours = host->start_session({"browser-verify", vault_, std::nullopt});
  ASSERT_TRUE(yours) << yours.error().to_string();
  EXPECT_TRUE(yours->starts_with("qbl-yours-" + tag_ + "-")) << *yours;
  auto round = host->start_session({"browser-verify", vault_, "Check the bank notes."});
  ASSERT_TRUE(round) << round.error().to_string();
  EXPECT_TRUE(round->starts_with("qbl-browser-verify-" + tag_ + "-")) << *round;
  // The stand-in logs its start on its own time.
  EXPECT_TRUE(wait_until([&] { return prompt_of(*round).starts_with("Check the bank notes."); }))
      << prompt_of(*round);

  auto mine = host->list_round_sessions();
  ASSERT_TRUE(mine);
  // The person's own session counts as well as the round, since both names carry this vault's tag.
  EXPECT_EQ(mine->size(), 2u);
  ASSERT_TRUE(host->kill_session(*yours));
  EXPECT_FALSE(alive(*yours));
}

TEST_F(SessionHostTest, AnAnswerIsRecordedOnlyWhenItLandedAndTheWatchThenJudgesIt) {
  auto host = new_session_host();
  // A well-formed name that was never started, so the typing has nowhere to land.
  const std::string gone = round_name("narrative");
  EXPECT_FALSE(host->send_answer(gone, "Use the March statement."));
  EXPECT_FALSE(pane_record(gone));

  const std::string live = round_name("narrative");
  start_fake(live);
  // Taken before sending, so the recorded time can be checked without knowing the exact second.
  const std::int64_t before = unix_seconds_now();
  ASSERT_TRUE(host->send_answer(live, "Use the March statement."));
  ASSERT_TRUE(wait_until([&] { return !submitted().empty(); }));
  EXPECT_EQ(submitted(), std::vector<std::string>{"Use the March statement."});
  const auto record = pane_record(live);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->note.pending);
  EXPECT_GE(record->note.at, before);

  // The note showing up is the first change; a pane that stays still after it for three minutes
  // has not reacted, and the watch ends the round.
  const std::int64_t at = record->note.at;
  // The first look, at 200 seconds, sees the note as a change and starts the still period there.
  // The look at 400 comes 200 seconds later, past the 180 allowed, so it ends the round.
  EXPECT_EQ(watch_activity(head(), live, at + 200, configured_harness()), WatchOutcome::goes_on);
  EXPECT_EQ(watch_activity(head(), live, at + 400, configured_harness()), WatchOutcome::ended);
  EXPECT_FALSE(alive(live));
  // The record outlives the session, with the note settled so that nothing waits on it any more.
  EXPECT_FALSE(pane_record(live)->note.pending);
}

TEST_F(SessionHostTest, CapturingAnotherVaultsSessionIsRefused) {
  auto host = new_session_host();
  const std::string own = round_name("narrative");
  start_fake(own);
  // Well formed, but with a tag that is not this vault's. A plain shell is enough, because the
  // refusal depends on the name.
  const std::string other = "qbl-dreamer-narrative-v00000000-1700000001";
  server_.start_shell(other);
  auto screen = host->capture_pane(own);
  ASSERT_TRUE(screen) << screen.error().to_string();
  EXPECT_THAT(*screen, HasSubstr("❯"));
  auto refused = host->capture_pane(other);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().to_string(), HasSubstr("is not one of this vault's"));

  auto all = host->list_sessions();
  ASSERT_TRUE(all);
  // The machine-wide list includes the other vault's session, while the round list below must
  // leave it out.
  EXPECT_NE(std::find(all->begin(), all->end(), other), all->end());
  auto mine = host->list_round_sessions();
  ASSERT_TRUE(mine);
  EXPECT_EQ(*mine, std::vector<std::string>{own});
}

}  // namespace
}  // namespace tavrin::integrations::agents
