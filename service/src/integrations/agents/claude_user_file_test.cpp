#include "integrations/agents/claude_user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "base/log_capture.h"
#include "client/engine_homes.h"
#include "services/config_folder_test_fixture.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned mode_of(const fs::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st.st_mode & 0777;
}

class ClaudeUserFileTest : public tavrin::testing::ConfigFolderTest {
 protected:
  ClaudeUserFileTest() : ConfigFolderTest("claude-user-file") {}
  void SetUp() override {
    ConfigFolderTest::SetUp();
    file_ = *claude_user_file(client::EngineHomeKind::round);
    held_ = *claude_held_file();
    fs::create_directories(file_.parent_path());
    fs::create_directories(held_.parent_path());
  }
  void put(const std::string& text, const fs::path& file) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
  void put(const std::string& text) { put(text, file_); }
  void prepare(std::string_view folder) {
    pre_trust_claude_project(file_, folder);
    mark_claude_fullscreen_upsell_seen(file_);
  }
  fs::path file_, held_;
};

TEST_F(ClaudeUserFileTest, AFreshFileTrustsBothFormsAndIsTheOwners) {
  // The app's own Claude Code home, and the sign-in it holds: never the person's ~/.claude.json.
  EXPECT_EQ(file_, root_ / "data/Quobel/engines/claude/round/.claude.json");
  EXPECT_EQ(held_, root_ / "data/Quobel/engines/sign-in/claude/.claude.json");
  log::LogCapture capture;
  prepare("C:\\r\\x");
  EXPECT_EQ(slurp(file_),
            R"({"fullscreenUpsellSeenCount":99,"projects":{"C:/r/x":{"hasTrustDialogAccepted":true},)"
            R"("C:\\r\\x":{"hasTrustDialogAccepted":true}}})");
  EXPECT_EQ(mode_of(file_), 0600u);
  EXPECT_TRUE(
      capture.contains("pre-trusted C:\\r\\x in " + file_.string() + " — a directory this daemon created"));

  fs::remove(file_);
  prepare("/srv/round");
  EXPECT_EQ(slurp(file_),
            R"({"fullscreenUpsellSeenCount":99,"projects":{"/srv/round":{"hasTrustDialogAccepted":true}}})");
  EXPECT_TRUE(fs::directory_iterator(file_.parent_path())->path() == file_)
      << "no temporary file is left behind";
}

// Rewrites keep every other member, sort keys at every level, drop formatting, keep big
// integers, take the last of repeated keys, and keep the file's mode.
TEST_F(ClaudeUserFileTest, RewritesKeepTheRestOfTheFile) {
  put("{\n  \"zeta\": {\"b\": 1, \"a\": [3, {\"y\": 1, \"x\": 2}]},\n  \"big\": 18446744073709551615,\n"
      "  \"neg\": -9223372036854775808, \"f\": 2.5, \"dup\": 1, \"dup\": 2,\n"
      "  \"oauthAccount\": {\"accessToken\": \"secret\"},\n  \"projects\": {\"/other\": {\"k\": "
      "\"v\"}}\n}\n");
  ::chmod(file_.c_str(), 0640);
  prepare("/r");
  EXPECT_EQ(
      slurp(file_),
      R"({"big":18446744073709551615,"dup":2,"f":2.5,"fullscreenUpsellSeenCount":99,"neg":-9223372036854775808,)"
      R"("oauthAccount":{"accessToken":"secret"},"projects":{"/other":{"k":"v"},"/r":{"hasTrustDialogAccepted":true}},)"
      R"("zeta":{"a":[3,{"x":2,"y":1}],"b":1}})");
  EXPECT_EQ(mode_of(file_), 0640u);
}

// Cases where nothing is written: the file stays byte for byte.
TEST_F(ClaudeUserFileTest, LeavesTheFileAloneWhenThereIsNothingToDoOrItCannotBeRead) {
  const std::string cases[] = {
      R"( {"fullscreenUpsellSeenCount": 99, "projects": {"C:\\r\\x": {"hasTrustDialogAccepted": true}, "C:/r/x": {"hasTrustDialogAccepted": true}}} )",
      R"({"fullscreenUpsellSeenCount": 150, "projects": {"C:\\r\\x": "trusted", "C:/r/x": {"hasTrustDialogAccepted": true}}})",
      R"({"fullscreenUpsellSeenCount": 99, "projects": ["C:\\r\\x"]})",
      "{\"projects\": {\"C:\\\\r\\\\x\": {\"hasTrustDialogAccepted\": true}, ",
      "[1, 2]",
      "{} {}",
      "",
  };
  for (const std::string& before : cases) {
    put(before);
    prepare("C:\\r\\x");
    EXPECT_EQ(slurp(file_), before);
  }
}

TEST_F(ClaudeUserFileTest, TheUpsellCountBecomes99UnlessAboveIt) {
  struct Case {
    const char* value;
    bool rewritten;
  };
  for (const Case& c :
       {Case{"98", true}, Case{"99", false}, Case{"150", false}, Case{"\"5\"", true}, Case{"150.5", true},
        Case{"-3", true}, Case{"18446744073709551615", true}, Case{"null", true}, Case{"{}", true}}) {
    const std::string before = std::string("{\"fullscreenUpsellSeenCount\": ") + c.value + "}";
    put(before);
    mark_claude_fullscreen_upsell_seen(file_);
    EXPECT_EQ(slurp(file_), c.rewritten ? R"({"fullscreenUpsellSeenCount":99})" : before) << c.value;
  }
  fs::remove(file_);
  mark_claude_fullscreen_upsell_seen(file_);
  EXPECT_FALSE(fs::exists(file_)) << "the upsell step never creates the file";
}

// What stands at the file's place is never replaced by a file built without its contents.
TEST_F(ClaudeUserFileTest, AFileThatCannotBeReadIsNeverReplaced) {
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  prepare("/r");
  EXPECT_TRUE(fs::is_fifo(file_));
  EXPECT_EQ(read_claude_json(), std::nullopt);
  fs::remove(file_);

  fs::create_symlink(root_ / "elsewhere" / "gone.json", file_);
  prepare("/r");
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
  fs::remove(file_);

  // A link to the real file (a dotfile manager's) is followed and stays a link.
  fs::create_directories(root_ / "dotfiles");
  std::ofstream(root_ / "dotfiles" / "claude.json") << "{}";
  fs::create_symlink(root_ / "dotfiles" / "claude.json", file_);
  prepare("/r");
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(slurp(root_ / "dotfiles" / "claude.json"),
            R"({"fullscreenUpsellSeenCount":99,"projects":{"/r":{"hasTrustDialogAccepted":true}}})");
}

// The account is the held sign-in's, never what the rounds' home says.
TEST_F(ClaudeUserFileTest, TheAccountIsReadFromTheEmailAndPlanOnly) {
  put(R"({"oauthAccount": {"emailAddress": "round@example.com"}})");
  struct Case {
    const char* text;  // null: no file
    std::optional<ClaudeAccount> account;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"{not json", std::nullopt},
      {R"({"oauthAccount": "pat@example.com"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"oauthAccount": {"organizationType": "  claude_pro \t"}})",
       ClaudeAccount{std::nullopt, ClaudePlanKind::paid, ""}},
      {R"({"oauthAccount": {"emailAddress": " pat@example.com ", "organizationType": "claude_max"}})",
       ClaudeAccount{"pat@example.com", ClaudePlanKind::paid, ""}},
      {R"({"oauthAccount": {"emailAddress": "  ", "organizationType": ""}})", ClaudeAccount{}},
      {R"({"oauthAccount": {"organizationType": "api"}})",
       ClaudeAccount{std::nullopt, ClaudePlanKind::other, "api"}},
      {R"({"oauthAccount": {"organizationType": "Claude_Pro"}})",
       ClaudeAccount{std::nullopt, ClaudePlanKind::other, "Claude_Pro"}},
      {R"({"oauthAccount": {"emailAddress": 5, "organizationType": ["claude_team"]}})", ClaudeAccount{}},
  };
  for (const Case& c : cases) {
    fs::remove(held_);
    if (c.text) put(c.text, held_);
    EXPECT_EQ(read_claude_json(), c.account) << (c.text ? c.text : "(no file)");
  }
  fs::remove(held_);
  fs::create_symlink(file_, held_);
  EXPECT_EQ(read_claude_json(), std::nullopt) << "a link in the held sign-in is not followed";
}

}  // namespace
}  // namespace tavrin::integrations::agents
