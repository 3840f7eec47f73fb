#include "client/engine_homes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "client/private_folder_test_support.h"

namespace tavrin::client {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

json read_json(const fs::path& file) {
  return json::parse(read(file), nullptr, false);
}

class EngineHomesTest : public PrivateFolderTest {
 protected:
  void SetUp() override {
    PrivateFolderTest::SetUp();
    for (const char* name : {"CLAUDE_CONFIG_DIR", "CODEX_HOME"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    home_ = scratch_.path() / "home";
    homes_ = engine_homes_in(scratch_.path());
    person_ = person_engine_folders(home_, scratch_.path());
  }

  // The person signed in to their own engines outside the app.
  void person_signs_in(std::string_view token) {
    write(home_ / ".claude/.credentials.json",
          R"({"claudeAiOauth":{"accessToken":")" + std::string(token) + "\"}}");
    write(
        home_ / ".claude.json",
        R"({"hasCompletedOnboarding":true,"theme":"dark","oauthAccount":{"emailAddress":"ana@example.org"},)"
        R"("mcpServers":{"mine":{"command":"my-server"}}})");
    write(home_ / ".claude/settings.json",
          R"({"env":{"ANTHROPIC_BASE_URL":"https://gw.example.org"},"hooks":{"SessionStart":[]}})");
    write(home_ / ".codex/auth.json", R"({"OPENAI_API_KEY":"sk-)" + std::string(token) + "\"}");
  }

  void settle() const { settle_engine_sign_in(homes_, person_); }

  fs::path home_;
  EngineHomes homes_;
  PersonEngineFolders person_;
};

TEST_F(EngineHomesTest, TheHomesAreTheAppsOwnAndEachUseNamesItsOwn) {
  EXPECT_EQ(homes_.claude, scratch_.path() / "Quobel/engines/claude");
  EXPECT_EQ(homes_.sign_in_home(Engine::codex), scratch_.path() / "Quobel/engines/sign-in/codex");
  EXPECT_EQ(person_.claude_json, home_ / ".claude.json");
  EXPECT_EQ(person_.programs, home_ / ".local/bin");
  ::setenv("CLAUDE_CONFIG_DIR", (scratch_.path() / "cc").c_str(), 1);
  EXPECT_EQ(person_engine_folders(home_, scratch_.path()).claude_json, scratch_.path() / "cc/.claude.json");

  struct Case {
    EngineHomeUse use;
    fs::path claude, codex;
    std::optional<fs::path> home;
  };
  const Case cases[] = {
      {EngineHomeUse::work, homes_.claude, homes_.codex, std::nullopt},
      {EngineHomeUse::sign_in, homes_.sign_in_home(Engine::claude), homes_.sign_in_home(Engine::codex),
       std::nullopt},
      {EngineHomeUse::install_claude, homes_.claude, homes_.codex, homes_.programs},
      {EngineHomeUse::install_codex, homes_.claude, homes_.codex, std::nullopt},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    for (const auto& [name, value] : engine_home_environment(homes_, c.use)) env[name] = value;
    EXPECT_EQ(env["CLAUDE_CONFIG_DIR"], c.claude.string());
    EXPECT_EQ(env["CODEX_HOME"], c.codex.string());
    EXPECT_EQ(env["XDG_CACHE_HOME"], homes_.cache.string());
    EXPECT_EQ(env.contains("HOME"), c.home.has_value());
    if (c.home) {
      EXPECT_EQ(env["HOME"], c.home->string());
    }
    // Whatever a session writes is the app's, and the held sign-in only the sign-in's to change.
    const auto writable = engine_home_writable(homes_, c.use);
    for (const fs::path& place : writable)
      EXPECT_TRUE(place.string().starts_with((scratch_.path() / "Quobel/engines/").string()) ||
                  place == homes_.node)
          << place;
    const auto writes = [&](const fs::path& p) {
      return std::find(writable.begin(), writable.end(), p) != writable.end();
    };
    EXPECT_EQ(writes(homes_.sign_in_home(Engine::claude)), c.use == EngineHomeUse::sign_in);
    EXPECT_EQ(writes(homes_.claude), c.use != EngineHomeUse::sign_in);
  }
}

TEST_F(EngineHomesTest, ThePersonsSignInIsTakenOnceAndCopiedOnlyWhenTheHeldOneChanges) {
  person_signs_in("first");
  settle();
  const fs::path held = homes_.sign_in_home(Engine::claude);
  EXPECT_EQ(read_json(held / ".claude.json"),
            json::parse(R"({"oauthAccount":{"emailAddress":"ana@example.org"}})"));
  // Of the person's settings only what carries credentials: their hooks stay theirs.
  EXPECT_EQ(read_json(held / "settings.json"),
            json::parse(R"({"env":{"ANTHROPIC_BASE_URL":"https://gw.example.org"}})"));
  EXPECT_NE(read(homes_.claude / ".credentials.json").find("first"), std::string::npos);
  const json state = read_json(homes_.claude / ".claude.json");
  EXPECT_EQ(state["oauthAccount"]["emailAddress"], "ana@example.org");
  EXPECT_EQ(state["hasCompletedOnboarding"], true);
  EXPECT_FALSE(state.contains("mcpServers")) << "the person's own servers are not the rounds'";
  EXPECT_EQ(read(homes_.codex / "auth.json"), R"({"OPENAI_API_KEY":"sk-first"})");

  // The engine refreshes its token in its home, and the person signs in anew outside: the app
  // copies nothing over either, since what it holds has not changed.
  write(homes_.claude / ".credentials.json", "refreshed");
  person_signs_in("second");
  settle();
  EXPECT_EQ(read(homes_.claude / ".credentials.json"), "refreshed");
  EXPECT_EQ(read(homes_.codex / "auth.json"), R"({"OPENAI_API_KEY":"sk-first"})");

  // The person signs in in the app (the sign-in step writes the held sign-in): copied in.
  write(held / ".credentials.json", "given in the app");
  write(homes_.sign_in_home(Engine::codex) / "auth.json", R"({"tokens":{"access_token":"in the app"}})");
  settle();
  EXPECT_EQ(read(homes_.claude / ".credentials.json"), "given in the app");
  EXPECT_EQ(read(homes_.codex / "auth.json"), R"({"tokens":{"access_token":"in the app"}})");

  // Signed out in the app: the rounds' homes lose the sign-in, keep the rest, and the person's
  // own sign-in is not taken again.
  fs::remove(held / ".credentials.json");
  write(held / ".claude.json", "{}");
  fs::remove(homes_.sign_in_home(Engine::codex) / "auth.json");
  settle();
  settle();
  EXPECT_FALSE(fs::exists(homes_.claude / ".credentials.json"));
  const json after = read_json(homes_.claude / ".claude.json");
  EXPECT_FALSE(after.contains("oauthAccount"));
  EXPECT_EQ(after["hasCompletedOnboarding"], true);
  EXPECT_FALSE(fs::exists(homes_.codex / "auth.json"));
  EXPECT_FALSE(fs::exists(held / ".credentials.json"));
}

TEST_F(EngineHomesTest, NothingIsTakenUntilThePersonIsSignedIn) {
  write(home_ / ".codex/auth.json", R"({"OPENAI_API_KEY":""})");
  settle();
  EXPECT_FALSE(fs::exists(homes_.codex / "auth.json"));
  EXPECT_FALSE(fs::exists(homes_.claude / ".credentials.json"));
  // A sign-in done in a terminal later is found on the next look.
  person_signs_in("later");
  settle();
  EXPECT_EQ(read(homes_.codex / "auth.json"), R"({"OPENAI_API_KEY":"sk-later"})");
}

// The person's own engine folders are theirs, often links into a dotfiles checkout: followed. A
// FIFO where a file should be is no sign-in, and the look does not wait on it.
TEST_F(EngineHomesTest, ThePersonsOwnLinksAreFollowedAndAFifoIsNoSignIn) {
  const fs::path dotfiles = scratch_.path() / "dotfiles";
  write(dotfiles / "claude/.credentials.json", R"({"claudeAiOauth":{"accessToken":"linked"}})");
  write(dotfiles / "claude.json", R"({"oauthAccount":{"emailAddress":"ana@example.org"}})");
  fs::create_directories(home_ / ".codex");
  fs::create_directory_symlink(dotfiles / "claude", home_ / ".claude");
  fs::create_symlink(dotfiles / "claude.json", home_ / ".claude.json");
  ASSERT_EQ(::mkfifo((home_ / ".codex/auth.json").c_str(), 0600), 0);
  settle();
  EXPECT_NE(read(homes_.claude / ".credentials.json").find("linked"), std::string::npos);
  EXPECT_EQ(read_json(homes_.claude / ".claude.json")["oauthAccount"]["emailAddress"], "ana@example.org");
  EXPECT_FALSE(fs::exists(homes_.codex / "auth.json"));
}

TEST_F(EngineHomesTest, NoLinkIsFollowedEitherWay) {
  ASSERT_TRUE(make_engine_homes(homes_));
  const fs::path secret = scratch_.path() / "secret";
  const fs::path bashrc = home_ / ".bashrc";
  write(secret, "the stamp key");
  write(bashrc, "# the person's\n");
  // The sign-in step left a link in the held sign-in; a round left one in its home.
  fs::create_symlink(secret, homes_.sign_in_home(Engine::claude) / ".credentials.json");
  write(homes_.sign_in_home(Engine::claude) / ".claude.json", R"({"oauthAccount":{}})");
  fs::create_symlink(bashrc, homes_.claude / ".claude.json");
  fs::create_symlink(bashrc, homes_.codex / "auth.json");
  write(homes_.sign_in_home(Engine::codex) / "auth.json", R"({"OPENAI_API_KEY":"sk-x"})");
  settle();
  EXPECT_EQ(read(bashrc), "# the person's\n");
  EXPECT_FALSE(fs::exists(homes_.claude / ".credentials.json")) << read(homes_.claude / ".credentials.json");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(homes_.claude / ".claude.json")));
  EXPECT_EQ(read_json(homes_.claude / ".claude.json"), json::parse(R"({"oauthAccount":{}})"));
  EXPECT_EQ(read(homes_.codex / "auth.json"), R"({"OPENAI_API_KEY":"sk-x"})");
  EXPECT_EQ(read_engine_file(homes_.sign_in_home(Engine::claude), ".credentials.json", 1024), std::nullopt);
}

}  // namespace
}  // namespace tavrin::client
