#include "integrations/agents/session_tasks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/session_names.h"
#include "platform/process_liveness.h"
#include "testing/files.h"
#include "testing/pid_namespace.h"
#include "testing/scoped_env.h"
#include "text/trim.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;

// Real tmux on a private server, the stand-in agent as "claude" on PATH; the logout stand-ins
// of tests/common/fakes/agent_logout beside it in a folder of their own.
class SessionTasksTest : public tavrin::testing::AgentSessionTest {
 protected:
  SessionTasksTest() : AgentSessionTest("session-tasks") {}
  void SetUp() override {
    AgentSessionTest::SetUp();
    share_agent_files();
    path_.emplace("PATH", bin_.string() + ":/usr/bin:/bin");
    home_.emplace("HOME", (root_ / "home").string());
    codex_home_.emplace("CODEX_HOME", (root_ / "home" / ".codex").string());
    logout_fakes_ = fake_.parent_path() / "agent_logout";
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return utils::block_on(runtime_, std::move(task));
  }

  // A stand-in command in the scratch folder.
  fs::path script(const std::string& name, std::string_view body) const {
    const fs::path program = root_ / name;
    std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }

  utils::Runtime runtime_{2};
  fs::path logout_fakes_;
  std::optional<testing::ScopedEnv> path_, home_, codex_home_;
};

TEST_F(SessionTasksTest, SupportRoundsCarryTheirKindInTheSessionName) {
  EXPECT_EQ(support_round_kind(SupportRound::browser_verify), "browser-verify");
  EXPECT_EQ(support_round_kind(SupportRound::troubleshoot), "troubleshoot");
  EXPECT_EQ(support_round_kind(SupportRound::report_follow_up), "report-follow-up");

  std::ofstream(root_ / "home" / ".claude.json") << R"({"hasCompletedOnboarding": true})";
  auto started = run(start_support_round(SupportRound::browser_verify, "", "Open the bank page.", vault_));
  ASSERT_TRUE(started);
  const Result<std::string>& name = *started;
  ASSERT_TRUE(name) << name.error().to_string();
  EXPECT_TRUE(name->starts_with("qbl-browser-verify-" + tag_ + "-")) << *name;
  // The stand-in logs its start on its own time.
  EXPECT_TRUE(wait_until([&] { return prompt_of(*name).starts_with("Open the bank page."); }));
  // The launch's refusal comes back as it is: Claude Code's first run is not done.
  fs::remove(root_ / "home" / ".claude.json");
  for (const char* kind : {"round", "attended", "steps", "check"})
    fs::remove(root_ / "data/Quobel/engines/claude" / kind / ".claude.json");
  auto ran = run(start_support_round(SupportRound::troubleshoot, "", "x", vault_));
  ASSERT_TRUE(ran);  // the task itself ran
  const Result<std::string>& refused = *ran;
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().to_string(), HasSubstr("has not finished its own first-run setup"));
}

// The logout signs out the sign-in the app holds (here taken from the person's own engines):
// the person's own files outside the app stay as they are.
TEST_F(SessionTasksTest, SignOutsRunTheEnginesOwnLogout) {
  const fs::path held = root_ / "data/Quobel/engines/sign-in";
  const std::string person = R"({"oauthAccount": {"emailAddress": "a@b.c"}, "x": 1})";
  testing::write_file(root_ / "home" / ".claude.json", person);
  auto claude = run(agent_logout_task((logout_fakes_ / "claude").string()));
  ASSERT_TRUE(claude) << claude.error().to_string();
  // The stand-in exits 2 on any other arguments than "auth logout".
  EXPECT_EQ(claude->exit_code, 0);
  EXPECT_EQ(testing::read_file(held / "claude/.claude.json"), "{}\n");
  EXPECT_EQ(testing::read_file(root_ / "home" / ".claude.json"), person);

  testing::write_file(root_ / "home" / ".codex" / "auth.json", R"({"OPENAI_API_KEY": "sk-test"})");
  auto codex = run(codex_logout_task((logout_fakes_ / "codex").string()));
  ASSERT_TRUE(codex) << codex.error().to_string();
  EXPECT_EQ(codex->exit_code, 0);
  EXPECT_FALSE(fs::exists(held / "codex/auth.json"));
  EXPECT_TRUE(fs::exists(root_ / "home" / ".codex" / "auth.json"));

  // A missing program is the start error, not an exit status.
  EXPECT_FALSE(run(agent_logout_task((root_ / "missing").string())));
  EXPECT_FALSE(run(codex_logout_task((root_ / "missing").string())));
}

TEST_F(SessionTasksTest, AnAgentCommandRunsItsArgvInTheFolder) {
  const fs::path folder = root_ / "work";
  fs::create_directories(folder);
  const auto program =
      script("probe", R"(printf '%s|' "$@"; pwd; echo "$QB_PROBE"; cat; echo oops >&2; exit 3)");
  auto ran = run(run_agent_command({program.string(), "a b", "$HOME;x"}, folder, std::chrono::seconds(30),
                                   {{"QB_PROBE", "set"}}));
  ASSERT_TRUE(ran && *ran);
  const platform::ChildResult& child = **ran;
  EXPECT_EQ(child.exit_code, 3);  // no error: the caller judges the status
  EXPECT_EQ(child.out, "a b|$HOME;x|" + folder.string() + "\nset\n");
  EXPECT_EQ(child.err, "oops\n");

  auto missing = run(run_agent_command({(root_ / "missing").string()}, folder, std::chrono::seconds(30)));
  ASSERT_TRUE(missing);    // the task itself ran
  EXPECT_FALSE(*missing);  // the program could not be started
}

TEST_F(SessionTasksTest, AHangingCommandEndsWithEverythingItStartedAtTheLimit) {
  const fs::path pid_file = root_ / "pid";
  // The command runs in the agents' sandbox: its child is known by their process namespace.
  const auto program =
      script("hang", "sleep 600 & readlink /proc/$!/ns/pid >" + pid_file.string() + "; wait");
  auto ran = run(run_agent_command({program.string()}, root_, std::chrono::milliseconds(3000)));
  ASSERT_TRUE(ran && *ran);
  EXPECT_TRUE((*ran)->timed_out);
  const std::string its_ns(text::trim(testing::read_file(pid_file)));
  EXPECT_NE(its_ns, testing::pid_namespace_of());
  EXPECT_TRUE(testing::wait_pid_namespace_empty(its_ns, std::chrono::seconds(30)))
      << "the command's child still runs";
}

TEST_F(SessionTasksTest, AnAnswerIntoAGoneSessionFails) {
  EXPECT_FALSE(run(send_answer_task(round_name("narrative"), "Use the March statement.")));
}

}  // namespace
}  // namespace tavrin::integrations::agents
