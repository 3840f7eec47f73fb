#include "integrations/agents/claude_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "base/log_capture.h"
#include "services/config_folder_test_fixture.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ClaudeFilesTest : public tavrin::testing::ConfigFolderTest {
 protected:
  ClaudeFilesTest() : ConfigFolderTest("claude-files") {}
  void SetUp() override {
    ConfigFolderTest::SetUp();
    // The state file of the app's own Claude Code home where its first run is (the set-up
    // steps'), below the scratch data folder.
    fs::create_directories(root_ / "data/Quobel/engines/claude/steps");
    file_ = root_ / "data/Quobel/engines/claude/steps/.claude.json";
  }
  void put(const std::string& text) { std::ofstream(file_, std::ios::binary | std::ios::trunc) << text; }
  std::string contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path file_;
};

TEST_F(ClaudeFilesTest, AFreshHomeIsPreparedForASession) {
  EXPECT_EQ(claude_onboarding_gap(), "it has never been run on this PC");
  complete_claude_onboarding_flag(file_);
  EXPECT_FALSE(fs::exists(file_)) << "the flag step alone never creates the file";

  prepare_claude_json_for_session(root_ / "vault é");
  const std::string folder = (root_ / "vault é").string();
  EXPECT_EQ(json::parse(contents()), (json{{"fullscreenUpsellSeenCount", 99},
                                           {"hasCompletedOnboarding", true},
                                           {"projects", {{folder, {{"hasTrustDialogAccepted", true}}}}}}));
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(claude_onboarding_gap(), std::nullopt);
}

TEST_F(ClaudeFilesTest, TheOnboardingFlagAndItsGap) {
  struct Case {
    std::string before;
    std::optional<std::string> gap;
    std::optional<std::string> after;  // none: the file is left as it was
  } cases[] = {
      {R"({"hasCompletedOnboarding": "yes", "oauthAccount": {"accessToken": "t"}})",
       "its first-run questions are unanswered",
       R"({"hasCompletedOnboarding":true,"oauthAccount":{"accessToken":"t"}})"},
      {R"({"hasCompletedOnboarding": false})", "its first-run questions are unanswered",
       R"({"hasCompletedOnboarding":true})"},
      {R"({"hasCompletedOnboarding": true, "z": 1})", std::nullopt, std::nullopt},
      {R"([{"hasCompletedOnboarding": true}])", "its first-run questions are unanswered", std::nullopt},
      {"{not json", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    put(c.before);
    EXPECT_EQ(claude_onboarding_gap(), c.gap) << c.before;
    log::LogCapture capture;
    complete_claude_onboarding_flag(file_);
    EXPECT_EQ(contents(), c.after.value_or(c.before)) << c.before;
    if (c.before == "{not json") {
      EXPECT_TRUE(capture.contains("not completing Claude Code's onboarding flag: " + file_.string() +
                                   " is not JSON"));
    }
    if (c.after) {
      EXPECT_TRUE(capture.contains("completed Claude Code's onboarding flag in " + file_.string()));
    }
    EXPECT_FALSE(capture.contains("accessToken")) << "the file's text is never logged";
  }
  fs::remove(file_);
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  complete_claude_onboarding_flag(file_);
  EXPECT_TRUE(fs::is_fifo(file_));
}

TEST(UnattendedPermissionHook, RefusesEveryRequestOnTheSpot) {
  EXPECT_EQ(kUnattendedRefusal.size(), 203u);
  const std::string answer = R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":")" +
                             std::string(kUnattendedRefusal) + R"("},"hookEventName":"PermissionRequest"}})";
  const json hooks = {
      {"PermissionRequest",
       json::array({{{"hooks", json::array({{{"command", "echo '" + answer + "'"}, {"type", "command"}}})},
                     {"matcher", "*"}}})}};
  EXPECT_EQ(unattended_permission_hook_settings(""), json({{"hooks", hooks}}).dump());
  EXPECT_EQ(unattended_permission_hook_settings("  {not json"), json({{"hooks", hooks}}).dump());
  EXPECT_EQ(unattended_permission_hook_settings(
                R"({"permissions": {"deny": ["Edit"]}, "hooks": {"PreToolUse": []}})"),
            json({{"hooks", hooks}, {"permissions", {{"deny", {"Edit"}}}}}).dump());
  EXPECT_EQ(unattended_permission_hook_settings(" [1, 2] "), "[1,2]");
}

}  // namespace
}  // namespace tavrin::integrations::agents
