/*
 * Launches a person's session through real tmux and checks what came of it. Each test puts the
 * home files and the agent's first screen in place, calls the launcher, then reads back the start
 * record the agent left (arguments, folder, environment) and the keys its screen received. One
 * test covers Claude Code, one its refusal before anything starts, and one Codex, which needs no
 * Claude setup.
 */
#include "integrations/agents/interactive_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "base/log_capture.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/agent_session_test_fixture.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/tmux_program.h"
#include "integrations/agents/transcripts.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/scoped_env.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Real tmux on a private server, the stand-in agent as "claude" and "codex" on PATH, first
// showing the configured engine's folder-trust question.
class InteractiveSessionTest : public tavrin::testing::AgentSessionTest {
 protected:
  InteractiveSessionTest() : AgentSessionTest("interactive-session") {}
  void SetUp() override {
    AgentSessionTest::SetUp();
    share_agent_files();
    // The fixture's folder comes first, so its "claude" and "codex" win over installed ones, while
    // system tools are still found behind it.
    path_.emplace("PATH", bin_.string() + ":/usr/bin:/bin");
    codex_home_.emplace("CODEX_HOME", (root_ / "home" / ".codex").string());
    testing::write_file(root_ / "home" / ".codex" / "auth.json", R"({"OPENAI_API_KEY": "sk-test"})");
  }

  // The extra brace level makes "screens" an array holding one object; without it the two pairs
  // would become the object itself. The temporary stream closes at the end of the statement, so
  // the file is complete before a launch.
  void show_first(const std::string& screen, const std::string& text) const {
    std::ofstream(root_ / "scenario.json") << json{{"screens", {{{"name", screen}, {"text", text}}}}}.dump();
  }
  // Null unless exactly one start was recorded, so a caller's is_object() check catches both an
  // agent that never started and one started twice.
  json only_start() const {
    const auto starts = start_records();
    return starts.size() == 1 ? starts[0] : json();
  }
  // Compares whole arguments: "--session-id" is not found in "--session-id=abc".
  static bool has_word(const json& argv, std::string_view word) {
    for (const json& w : argv)
      if (w == word) return true;
    return false;
  }
  // A listing that fails counts as no sessions.
  std::vector<std::string> sessions() const {
    return list_tmux_sessions().value_or(std::vector<std::string>{});
  }

  // Optional because their values need the folders of the base fixture, so they are filled in
  // SetUp; they last until the fixture is destroyed, after TearDown.
  std::optional<testing::ScopedEnv> path_, codex_home_;
};

TEST_F(InteractiveSessionTest, ClaudeCodeWaitsForThePerson) {
  // This flag is what lets the launch pass the first-run check.
  testing::write_file(root_ / "home" / ".claude.json", R"({"hasCompletedOnboarding": true})");
  show_first(
      "trust",
      "Do you trust the files in this folder?\n\n❯ 1. Yes, proceed\n  2. No, exit\n\nEnter to confirm");
  log::LogCapture capture;
  // No program given: the Claude Code on PATH.
  auto name = start_interactive_session("", vault_);
  ASSERT_TRUE(name) << name.error().to_string();
  EXPECT_TRUE(name->starts_with("qbl-yours-" + tag_ + "-")) << *name;
  EXPECT_TRUE(is_user_session_name(*name));
  const json start = only_start();
  ASSERT_TRUE(start.is_object()) << records().size();
  EXPECT_EQ(start["cwd"], vault_.string());
  const json& argv = start["argv"];
  EXPECT_EQ(argv[0], (bin_ / "claude").string());
  EXPECT_FALSE(has_word(argv, "--session-id"));
  EXPECT_FALSE(has_word(argv, "--permission-mode"));
  EXPECT_EQ(argv[1], "--setting-sources");
  // The settings path is read at argv[4], after the program, "--setting-sources", its value and
  // "--settings"; a shorter list must stop the test here.
  ASSERT_GE(argv.size(), 5u);
  ASSERT_EQ(argv[3], "--settings");
  // A permission hook would stand in the settings file, not on the command line, so the file
  // itself is read.
  EXPECT_THAT(testing::read_file(argv[4].get<std::string>()), Not(HasSubstr("PermissionRequest")));
  EXPECT_FALSE(start["env"].contains("TV_COMPLETION_SENTINEL"));
  EXPECT_FALSE(start["env"].contains("TV_UNATTENDED_SESSION"));
  // The service's own folder must lead, followed by the PATH set in SetUp.
  EXPECT_TRUE(
      start["env"]["PATH"].get<std::string>().starts_with(*service_exe_dir() + ":" + bin_.string() + ":"));
  // The trust option is chosen by its digit, then confirmed with Enter.
  EXPECT_EQ(screen_keys("trust"), "1\r");
  EXPECT_FALSE(fs::exists(*session_transcript_path(*name)));
  EXPECT_TRUE(capture.contains("\u2713 interactive session started: " + *name));
}

TEST_F(InteractiveSessionTest, ClaudeCodeNeverRunIsRefusedBeforeAnySession) {
  // The program is named and exists, so only the unfinished first run can cause the refusal.
  auto refused = start_interactive_session((bin_ / "claude").string(), vault_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Claude Code has not finished its own first-run setup (it has never been run on this PC). Open "
            "Terminal, "
            "run `claude` once, and answer its questions.");
  EXPECT_TRUE(sessions().empty());
}

TEST_F(InteractiveSessionTest, WithCodexConfiguredCodexStartsWithoutAnyClaudeCheck) {
  // No ".claude.json": Claude Code's first-run check would refuse.
  ASSERT_TRUE(services::update_app_config(
      [](models::AppConfig& c) { c.agent_harness = models::AgentHarnessKind::codex; }));
  // Makes the launch read the engine just written rather than a configuration cached earlier.
  services::invalidate_app_config_cache();
  show_first("codex trust", "Do you trust this folder?\n\n› 1. Yes, trust and continue\n  2. No, quit");
  auto name = start_interactive_session("", vault_);
  ASSERT_TRUE(name) << name.error().to_string();
  EXPECT_TRUE(name->starts_with("qbl-yours-" + tag_ + "-")) << *name;
  const json start = only_start();
  ASSERT_TRUE(start.is_object());
  const json& argv = start["argv"];
  EXPECT_EQ(argv[0], (bin_ / "codex").string());
  // The expected text ends with a comma, so the browser folder must be the first writable root and
  // others must follow it.
  const std::string last = argv.back();
  EXPECT_TRUE(last.starts_with("sandbox_workspace_write.writable_roots=['" +
                               (root_ / "home" / ".browser-automation").string() + "',"))
      << last;
  EXPECT_FALSE(start["env"].contains("TV_COMPLETION_SENTINEL"));
  EXPECT_FALSE(start["env"].contains("TV_UNATTENDED_SESSION"));
  // Enter alone suffices, as the highlighted option is already the trusting one.
  EXPECT_EQ(screen_keys("codex trust"), "\r");
  EXPECT_FALSE(fs::exists(*session_transcript_path(*name)));
}

}  // namespace
}  // namespace tavrin::integrations::agents
