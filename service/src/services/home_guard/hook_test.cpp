#include "services/home_guard/hook.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using decisions::ProtectedFolder;

const std::string kUnreadable =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
    R"("permissionDecisionReason":"The home-guard hook could not read this command, so it is refused."}})";

std::string denied_for(const std::string& folder) {
  return R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
         R"("permissionDecisionReason":")" +
         folder +
         " is one of the person's own home folders, closed to this agent. Do not open it another way. Read "
         "only "
         "the vault and the paths a map names; if you need a file from there, ask the person with a card "
         "where it "
         "is.\"}}";
}

TEST(NeverReadDecision, UnreadableInputIsRefused) {
  for (std::string input : {"", "not json", "{\"tool_name\": ", "[1,"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(never_read_decision(input, {}, "/home/ann"), kUnreadable);
  }
}

TEST(NeverReadDecision, NothingClosedLetsEveryJsonCallThrough) {
  EXPECT_EQ(never_read_decision(R"({"tool_name":"Bash","tool_input":{"command":"cat ~/.ssh/id"}})", {},
                                "/home/ann"),
            std::nullopt);
  EXPECT_EQ(never_read_decision("42", {}, "/home/ann"), std::nullopt);
}

TEST(NeverReadDecision, ToolsAndTheirInputs) {
  const std::vector<ProtectedFolder> closed{{"/home/ann/.ssh", "~/.ssh"}};
  struct Case {
    std::string input;
    bool denied;
  };
  const Case cases[] = {
      {R"({"cwd":"/v","tool_name":"Bash","tool_input":{"command":"cat ~/.ssh/id_ed25519"}})", true},
      {R"({"cwd":"/v","tool_name":"PowerShell","tool_input":{"command":"Get-Content $HOME/.ssh/config"}})",
       true},
      {R"({"cwd":"/v","tool_name":"Bash","tool_input":{"command":"ls ~/.sshx"}})", false},
      {R"({"cwd":"/v","tool_name":"Bash","tool_input":{}})", false},
      {R"({"cwd":"/home/ann/.ssh","tool_name":"Bash","tool_input":{"command":"ls"}})", true},
      {R"({"cwd":"/home/ann","tool_name":"Grep","tool_input":{"path":".ssh","pattern":"x"}})", true},
      {R"({"cwd":"/home/ann/.ssh/keys","tool_name":"Glob","tool_input":{"pattern":"*"}})", true},
      {R"({"cwd":"/v","tool_name":"Glob","tool_input":{"pattern":"*"}})", false},
      {R"({"cwd":"/v","tool_name":"Read","tool_input":{"file_path":"/home/ann/.ssh/id"}})", true},
      {R"({"cwd":"/v","tool_name":"Edit","tool_input":{"file_path":""}})", false},
      {R"({"cwd":"/home/ann/.ssh","tool_name":"Read","tool_input":{"file_path":""}})", false},
      {R"({"cwd":"/v","tool_name":"NotebookEdit","tool_input":{"notebook_path":"/home/ann/.ssh/n.ipynb"}})",
       true},
      {R"({"cwd":"/v","tool_name":"Write","tool_input":{"file_path":"/v/a.md","notebook_path":"/home/ann/.ssh/x"}})",
       false},
      {R"({"cwd":"/v","tool_name":"WebFetch","tool_input":{"url":"/home/ann/.ssh/id"}})", false},
      {R"({"cwd":"/v","tool_input":{"file_path":"/home/ann/.ssh/id"}})", false},
      {R"({"cwd":"/v","tool_name":"read","tool_input":{"file_path":"/home/ann/.ssh/id"}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto decision = never_read_decision(c.input, closed, "/home/ann");
    if (c.denied) {
      EXPECT_EQ(decision, denied_for("/home/ann/.ssh"));
    } else {
      EXPECT_EQ(decision, std::nullopt);
    }
  }
}

class NeverReadLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = scratch_.path();
    fs::create_directories(base_ / "home" / ".ssh");
    fs::create_directories(base_ / "vault" / "Notes");
    fs::create_directory_symlink(base_ / "home" / ".ssh", base_ / "vault" / "Notes" / "keys");
    closed_ = {{(base_ / "home" / ".ssh").string(), "~/.ssh"}};
  }
  std::optional<std::string> decide(const std::string& tool, const std::string& key,
                                    const std::string& value) {
    std::string escaped;
    for (char c : value) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    const std::string input = R"({"cwd":")" + (base_ / "vault").string() + R"(","tool_name":")" + tool +
                              R"(","tool_input":{")" + key + R"(":")" + escaped + R"("}})";
    return never_read_decision(input, closed_, (base_ / "home").string());
  }

  ::tavrin::testing::TempDir scratch_{"home-guard-hook"};
  fs::path base_;
  std::vector<ProtectedFolder> closed_;
};

TEST_F(NeverReadLinks, LinksInsideTheVaultAreFollowed) {
  EXPECT_TRUE(decide("Read", "file_path", (base_ / "vault/Notes/keys/id").string()));
  EXPECT_TRUE(decide("Read", "file_path", "Notes/keys/id")) << "relative to cwd";
  EXPECT_TRUE(decide("Grep", "path", "Notes/keys"));
  EXPECT_FALSE(decide("Read", "file_path", (base_ / "vault/Notes/a.md").string()));
  EXPECT_FALSE(decide("Write", "file_path", (base_ / "vault/Notes/new/b.md").string()));
}

TEST_F(NeverReadLinks, EveryPathArgumentIsResolvedBeforeItIsJudged) {
  struct Case {
    std::string tool, value;
    bool denied;  // reaches the closed folder by a way its text does not show
  };
  const Case cases[] = {
      {"Bash", "cat Notes/keys/id", true},
      {"Bash", "cat ../home/.ssh/id", true},
      {"Bash", "cd Notes && cat ../../home/.ssh/id", true},
      {"Bash", "grep -r secret \"Notes/keys\"", true},
      {"Bash", "path=$HOME; cat $path/.ssh/id", true},
      {"Bash", "path=${HOME}/.ssh && grep x \"${path}/config\"", true},
      {"Bash", "d=Notes/keys; ls $d", true},
      {"Grep", "../home/.ssh", true},
      {"Grep", "$HOME/.ssh", true},
      {"Grep", "~/.ssh", true},
      {"Glob", "Notes/keys", true},
      {"Bash", "cat Notes/a.md ../vault/Notes/b.md", false},
      {"Bash", "path=$HOME/other; cat $path/x", false},
      {"Bash", "echo ../home/.sshx", false},
      {"Grep", "Notes", false},
      {"Grep", "$HOME/.sshx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + ": " + c.value);
    auto decision = decide(c.tool, c.tool == "Bash" ? "command" : "path", c.value);
    if (c.denied)
      EXPECT_EQ(decision, denied_for((base_ / "home/.ssh").string()));
    else
      EXPECT_EQ(decision, std::nullopt);
  }
}

TEST(NeverReadHookCommand, ReadsThePersonsListPrintsTheLineAndExitsZero) {
  std::istringstream bad("{oops");
  std::ostringstream out;
  EXPECT_EQ(run_never_read_hook(bad, out), 0);
  EXPECT_EQ(out.str(), kUnreadable + "\n");

  const ::tavrin::testing::TempDir config_scratch("home-guard-hook-config");
  const fs::path config = config_scratch.path();
  fs::create_directories(config);
  // Written where the service kept the list before: taken over into a private folder of the
  // test's own.
  std::ofstream(config / "closed-folders.json") << R"(["/srv/closed-test"])";
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved_data_home =
      data_home ? std::optional<std::string>(data_home) : std::nullopt;
  ::setenv("XDG_DATA_HOME", (config / "data").c_str(), 1);
  std::optional<utils::ScopedServiceFolders> folders;
  folders.emplace(utils::service_folders_under(config, config));
  std::istringstream fine(R"({"cwd":"/tmp","tool_name":"Read","tool_input":{"file_path":"/tmp/x"}})");
  std::ostringstream quiet;
  EXPECT_EQ(run_never_read_hook(fine, quiet), 0);
  EXPECT_EQ(quiet.str(), "");
  std::istringstream closed(
      R"({"cwd":"/tmp","tool_name":"Read","tool_input":{"file_path":"/srv/closed-test/x"}})");
  std::ostringstream refused;
  EXPECT_EQ(run_never_read_hook(closed, refused), 0);
  EXPECT_EQ(refused.str(), denied_for("/srv/closed-test") + "\n");
  folders.reset();
  if (saved_data_home)
    ::setenv("XDG_DATA_HOME", saved_data_home->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tavrin::services
