/*
 * Checks how session settings text, the person's own settings.json and a file flag become the
 * arguments for an agent command, once as shell text and once as an argv list. Each test puts
 * files under a temporary root, calls prepare_claude_session_settings, then compares the returned
 * arguments and what was left on disk. The cases run from plain inline text, through carried-over
 * credentials, to a cache folder that cannot be used.
 */
#include "services/agent_command/session_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "base/log_capture.h"
#include "services/config_folder_test_fixture.h"
#include "utils/files/paths.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SessionSettingsTest : public tavrin::testing::ConfigFolderTest {
 protected:
  SessionSettingsTest() : ConfigFolderTest("session-settings") {}
  void user_settings(const std::string& text) {
    fs::create_directories(user_dir());
    std::ofstream(user_dir() / "settings.json", std::ios::trunc) << text;
  }
  fs::path user_dir() const { return root_ / "claude-config"; }
  static std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The same value appears twice because argv takes it raw, while the command text needs it in
  // shell quoting, which the caller spells out in `quoted`.
  static SessionSettingsArgs sources_and(const std::string& value, const std::string& quoted) {
    return {"  --setting-sources project,local --settings '" + quoted + "'",
            {"--setting-sources", "project,local", "--settings", value}};
  }
};

TEST_F(SessionSettingsTest, WithoutCredentialsTheTextGoesInlineOrToItsOwnFile) {
  // A null env counts as no credentials, and model is not one, so this file gives no reason to
  // write anything.
  user_settings(R"({"model": "opus", "env": null})");
  // The quote in "it's" must close the shell string, add an escaped quote and reopen it, hence
  // '\'' in the command text; argv keeps it bare.
  EXPECT_EQ(prepare_claude_session_settings(R"({"a":"it's"})", false, user_dir()),
            sources_and(R"({"a":"it's"})", R"({"a":"it'\''s"})"));
  EXPECT_FALSE(fs::exists(utils::brand_cache_dir())) << "nothing is written";

  // Passing true asks for a file even when the text is empty.
  const auto empty = prepare_claude_session_settings("", true, user_dir());
  const fs::path file = session_settings_file("");
  EXPECT_EQ(empty, sources_and(file.string(), file.string()));
  EXPECT_EQ(contents(file), "");
  EXPECT_EQ(file.parent_path(), utils::brand_cache_dir());
  // Comparing lengths pins a 16-character tail in the name without fixing its value.
  EXPECT_EQ(file.filename().string().size(),
            std::string("claude-session-settings-0123456789abcdef.json").size());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SessionSettingsTest, CredentialsAreCarriedOverWhereTheSessionLacksThem) {
  user_settings(
      R"({"env": {"ANTHROPIC_API_KEY": "sk-secret"}, "apiKeyHelper": "/bin/helper", "awsAuthRefresh": null,
                   "model": "opus"})");
  log::LogCapture capture;
  struct Case {
    std::string session;
    json expected;
  } cases[] = {
      {R"({"hooks": {}})",
       {{"hooks", json::object()},
        {"env", {{"ANTHROPIC_API_KEY", "sk-secret"}}},
        {"apiKeyHelper", "/bin/helper"}}},
      {R"({"env": {"OWN": "1"}, "apiKeyHelper": null})",
       {{"env", {{"OWN", "1"}}}, {"apiKeyHelper", "/bin/helper"}}},
      {"[1]", {{"env", {{"ANTHROPIC_API_KEY", "sk-secret"}}}, {"apiKeyHelper", "/bin/helper"}}},
  };
  for (const Case& c : cases) {
    const auto args = prepare_claude_session_settings(c.session, false, user_dir());
    ASSERT_EQ(args.argv.size(), 4u) << c.session;
    EXPECT_EQ(json::parse(contents(args.argv[3])), c.expected) << c.session;
    // The file name follows from the merged content, not from the session text passed in.
    EXPECT_EQ(args.argv[3], session_settings_file(contents(args.argv[3])).string());
  }
  EXPECT_FALSE(capture.contains("sk-secret")) << "credentials are never logged";

  // Two sessions with different settings keep two files: neither overwrites the other's hooks.
  const auto first = prepare_claude_session_settings(R"({"hooks": {"a": 1}})", true, user_dir());
  const auto second = prepare_claude_session_settings(R"({"hooks": {"b": 2}})", true, user_dir());
  EXPECT_NE(first.argv.back(), second.argv.back());
  EXPECT_TRUE(fs::exists(first.argv.back()));
}

TEST_F(SessionSettingsTest, AFileThatCannotBeWrittenFallsBackToTheText) {
  // An ordinary file takes the place of the cache folder, so no settings file can be created
  // inside it.
  fs::create_directories(utils::brand_cache_dir().parent_path());
  std::ofstream(utils::brand_cache_dir()) << "not a folder";
  EXPECT_EQ(prepare_claude_session_settings(R"({"a":1})", true, user_dir()),
            sources_and(R"({"a":1})", R"({\"a\":1})"));
  // With credentials to carry but no file to hold them, the session text goes inline and
  // --setting-sources is dropped, so the person's own settings are no longer left out.
  user_settings(R"({"env": {"K": "v"}})");
  EXPECT_EQ(prepare_claude_session_settings(R"({"a":1})", true, user_dir()),
            (SessionSettingsArgs{R"( --settings '{\"a\":1}')", {"--settings", R"({"a":1})"}}));
}

}  // namespace
}  // namespace tavrin::services
