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
  EXPECT_EQ(homes_.home(Engine::claude, EngineHomeKind::round),
            scratch_.path() / "Quobel/engines/claude/round");
  EXPECT_EQ(homes_.sign_in_home(Engine::codex), scratch_.path() / "Quobel/engines/sign-in/codex");
  EXPECT_EQ(person_.claude_json, home_ / ".claude.json");
  EXPECT_EQ(person_.programs, home_ / ".local/bin");
  ::setenv("CLAUDE_CONFIG_DIR", (scratch_.path() / "cc").c_str(), 1);
  EXPECT_EQ(person_engine_folders(home_, scratch_.path()).claude_json, scratch_.path() / "cc/.claude.json");

  struct Case {
    EngineHomeUse use;
    bool held;  // the homes are the held sign-in's
    std::optional<fs::path> home;
    bool programs;  // the installed programs are written
  };
  const Case cases[] = {
      {EngineHomeUse::work, false, std::nullopt, false},
      {EngineHomeUse::sign_in, true, std::nullopt, false},
      {EngineHomeUse::install_claude, false, homes_.programs, true},
      {EngineHomeUse::install_codex, false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    for (EngineHomeKind kind : kEngineHomeKinds) {
      std::map<std::string, std::string> env;
      for (const auto& [name, value] : engine_home_environment(homes_, c.use, kind)) env[name] = value;
      const fs::path claude =
          c.held ? homes_.sign_in_home(Engine::claude) : homes_.home(Engine::claude, kind);
      EXPECT_EQ(env["CLAUDE_CONFIG_DIR"], claude.string());
      EXPECT_EQ(env["CODEX_HOME"],
                (c.held ? homes_.sign_in_home(Engine::codex) : homes_.home(Engine::codex, kind)).string());
      EXPECT_EQ(env["XDG_CACHE_HOME"], homes_.cache(kind).string());
      EXPECT_EQ(env["npm_config_cache"], homes_.npm_cache(kind).string());
      EXPECT_EQ(env.contains("HOME"), c.home.has_value());
      if (c.home) {
        EXPECT_EQ(env["HOME"], c.home->string());
      }
      // Whatever a session writes is the app's, and the held sign-in only the sign-in's to change.
      const auto writable = engine_home_writable(homes_, c.use, kind);
      for (const fs::path& place : writable)
        EXPECT_TRUE(place.string().starts_with((scratch_.path() / "Quobel/engines/").string()) ||
                    place == homes_.node)
            << place;
      const auto writes = [&](const fs::path& p) {
        return std::find(writable.begin(), writable.end(), p) != writable.end();
      };
      EXPECT_EQ(writes(homes_.sign_in_home(Engine::claude)), c.use == EngineHomeUse::sign_in);
      EXPECT_EQ(writes(homes_.programs), c.programs) << "what is installed runs in every kind of run";
      // A run writes its own kind's homes alone: what it leaves there no other kind reads.
      for (EngineHomeKind other : kEngineHomeKinds) {
        const bool own = other == kind && !c.held;
        EXPECT_EQ(writes(homes_.home(Engine::claude, other)), own);
        EXPECT_EQ(writes(homes_.home(Engine::codex, other)), own);
        EXPECT_EQ(writes(homes_.cache(other)), other == kind);
        EXPECT_EQ(writes(homes_.npm_cache(other)), other == kind);
        EXPECT_EQ(writes(homes_.state(other)), other == kind);
      }
    }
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
  EXPECT_NE(read(homes_.home(Engine::claude, EngineHomeKind::round) / ".credentials.json").find("first"),
            std::string::npos);
  const json state = read_json(homes_.home(Engine::claude, EngineHomeKind::round) / ".claude.json");
  EXPECT_EQ(state["oauthAccount"]["emailAddress"], "ana@example.org");
  EXPECT_EQ(state["hasCompletedOnboarding"], true);
  EXPECT_FALSE(state.contains("mcpServers")) << "the person's own servers are not the rounds'";
  EXPECT_EQ(read(homes_.home(Engine::codex, EngineHomeKind::round) / "auth.json"),
            R"({"OPENAI_API_KEY":"sk-first"})");

  // The engine refreshes its token in its home, and the person signs in anew outside: the app
  // copies nothing over either, since what it holds has not changed.
  write(homes_.home(Engine::claude, EngineHomeKind::round) / ".credentials.json", "refreshed");
  person_signs_in("second");
  settle();
  EXPECT_EQ(read(homes_.home(Engine::claude, EngineHomeKind::round) / ".credentials.json"), "refreshed");
  EXPECT_EQ(read(homes_.home(Engine::codex, EngineHomeKind::round) / "auth.json"),
            R"({"OPENAI_API_KEY":"sk-first"})");

  // The person signs in in the app (the sign-in step writes the held sign-in): copied in.
  write(held / ".credentials.json", "given in the app");
  write(homes_.sign_in_home(Engine::codex) / "auth.json", R"({"tokens":{"access_token":"in the app"}})");
  settle();
  EXPECT_EQ(read(homes_.home(Engine::claude, EngineHomeKind::round) / ".credentials.json"),
            "given in the app");
  EXPECT_EQ(read(homes_.home(Engine::codex, EngineHomeKind::round) / "auth.json"),
            R"({"tokens":{"access_token":"in the app"}})");

  // Signed out in the app: the rounds' homes lose the sign-in, keep the rest, and the person's
  // own sign-in is not taken again.
  fs::remove(held / ".credentials.json");
  write(held / ".claude.json", "{}");
  fs::remove(homes_.sign_in_home(Engine::codex) / "auth.json");
  settle();
  settle();
  EXPECT_FALSE(fs::exists(homes_.home(Engine::claude, EngineHomeKind::round) / ".credentials.json"));
  const json after = read_json(homes_.home(Engine::claude, EngineHomeKind::round) / ".claude.json");
  EXPECT_FALSE(after.contains("oauthAccount"));
  EXPECT_EQ(after["hasCompletedOnboarding"], true);
  EXPECT_FALSE(fs::exists(homes_.home(Engine::codex, EngineHomeKind::round) / "auth.json"));
  EXPECT_FALSE(fs::exists(held / ".credentials.json"));
}

// A person who signs in to Claude Code with a key in their settings alone (no credentials file,
// no account) is signed in all the same: the keys are taken, for the sessions' settings.
TEST_F(EngineHomesTest, ASignInByTheSettingsKeysAloneIsTaken) {
  for (const char* settings : {R"({"env":{"ANTHROPIC_API_KEY":"sk-ant-1"},"hooks":{"Stop":[]}})",
                               R"({"apiKeyHelper":"/usr/local/bin/key-helper"})"}) {
    fs::remove_all(homes_.root);
    write(home_ / ".claude/settings.json", settings);
    settle();
    json expected = json::parse(settings);
    expected.erase("hooks");
    EXPECT_EQ(read_json(homes_.sign_in_home(Engine::claude) / "settings.json"), expected) << settings;
    // The keys changed: taken no more (the app holds a sign-in), but the held keys are what count.
    write(home_ / ".claude/settings.json", R"({"env":{"ANTHROPIC_API_KEY":"sk-ant-2"}})");
    settle();
    EXPECT_EQ(read_json(homes_.sign_in_home(Engine::claude) / "settings.json"), expected) << settings;
  }
}

// A copy or a take that the disk does not hold (here: a folder where the file goes, which no
// rename replaces, as root too) is not recorded as made: it is said, shown as not signed in, and
// made at the next settle once it can be.
TEST_F(EngineHomesTest, AFailedCopyIsNotRecordedAndIsMadeAgain) {
  ASSERT_TRUE(make_engine_homes(homes_));
  const fs::path blocked = homes_.home(Engine::claude, EngineHomeKind::attended) / ".credentials.json";
  fs::create_directories(blocked / "in-the-way");
  person_signs_in("first");
  settle();
  EXPECT_NE(read(homes_.home(Engine::claude, EngineHomeKind::round) / ".credentials.json").find("first"),
            std::string::npos);
  EXPECT_FALSE(engine_sign_in_copied(homes_, Engine::claude));
  EXPECT_TRUE(engine_sign_in_copied(homes_, Engine::codex));
  settle();
  EXPECT_FALSE(engine_sign_in_copied(homes_, Engine::claude));

  fs::remove_all(blocked);
  settle();
  EXPECT_TRUE(engine_sign_in_copied(homes_, Engine::claude));
  for (EngineHomeKind kind : kEngineHomeKinds)
    EXPECT_NE(read(homes_.home(Engine::claude, kind) / ".credentials.json").find("first"), std::string::npos);

  // The take itself: all of it or nothing, and taken once it can be.
  fs::remove_all(homes_.root);
  ASSERT_TRUE(make_engine_homes(homes_));
  fs::create_directories(homes_.sign_in_home(Engine::claude) / ".credentials.json" / "in-the-way");
  settle();
  EXPECT_FALSE(fs::exists(homes_.sign_in_home(Engine::claude) / ".claude.json"));
  EXPECT_FALSE(fs::exists(homes_.sign_in_home(Engine::claude) / "settings.json"));
  EXPECT_FALSE(engine_sign_in_copied(homes_, Engine::claude));
  fs::remove_all(homes_.sign_in_home(Engine::claude) / ".credentials.json");
  settle();
  EXPECT_TRUE(engine_sign_in_copied(homes_, Engine::claude));
  EXPECT_NE(read(homes_.home(Engine::claude, EngineHomeKind::check) / ".credentials.json").find("first"),
            std::string::npos);
}

// Homes once shared by every kind of run: the held sign-in is copied into each kind's home, the
// first-run answers come along, and a sign-out recorded then stays one.
TEST_F(EngineHomesTest, TheSharedHomeOfBeforeGivesWayToHomesPerKind) {
  ASSERT_TRUE(make_engine_homes(homes_));
  write(homes_.root / "claude/.claude.json", R"({"hasCompletedOnboarding":true,"theme":7,"projects":{}})");
  write(homes_.sign_in_home(Engine::claude) / ".credentials.json", "held");
  write(homes_.sign_in / "copied", "claude\tdigest-of-the-shared-home\n");
  settle();
  for (EngineHomeKind kind : kEngineHomeKinds) {
    EXPECT_EQ(read(homes_.home(Engine::claude, kind) / ".credentials.json"), "held");
    EXPECT_EQ(read_json(homes_.home(Engine::claude, kind) / ".claude.json"),
              json::parse(R"({"hasCompletedOnboarding":true})"));
  }
  EXPECT_TRUE(engine_sign_in_copied(homes_, Engine::claude));

  // Signed out in the app back then: the person's own sign-in is not taken.
  fs::remove_all(homes_.root);
  ASSERT_TRUE(make_engine_homes(homes_));
  write(homes_.sign_in / "copied", "codex\tdigest-of-a-sign-out\n");
  person_signs_in("outside");
  settle();
  EXPECT_FALSE(fs::exists(homes_.sign_in_home(Engine::codex) / "auth.json"));
  EXPECT_FALSE(fs::exists(homes_.home(Engine::codex, EngineHomeKind::round) / "auth.json"));
}

TEST_F(EngineHomesTest, NothingIsTakenUntilThePersonIsSignedIn) {
  write(home_ / ".codex/auth.json", R"({"OPENAI_API_KEY":""})");
  settle();
  EXPECT_FALSE(fs::exists(homes_.home(Engine::codex, EngineHomeKind::round) / "auth.json"));
  EXPECT_FALSE(fs::exists(homes_.home(Engine::claude, EngineHomeKind::round) / ".credentials.json"));
  // A sign-in done in a terminal later is found on the next look.
  person_signs_in("later");
  settle();
  EXPECT_EQ(read(homes_.home(Engine::codex, EngineHomeKind::round) / "auth.json"),
            R"({"OPENAI_API_KEY":"sk-later"})");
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
  EXPECT_NE(read(homes_.home(Engine::claude, EngineHomeKind::round) / ".credentials.json").find("linked"),
            std::string::npos);
  EXPECT_EQ(read_json(homes_.home(Engine::claude, EngineHomeKind::round) /
                      ".claude.json")["oauthAccount"]["emailAddress"],
            "ana@example.org");
  EXPECT_FALSE(fs::exists(homes_.home(Engine::codex, EngineHomeKind::round) / "auth.json"));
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
  fs::create_symlink(bashrc, homes_.home(Engine::claude, EngineHomeKind::round) / ".claude.json");
  fs::create_symlink(bashrc, homes_.home(Engine::codex, EngineHomeKind::round) / "auth.json");
  write(homes_.sign_in_home(Engine::codex) / "auth.json", R"({"OPENAI_API_KEY":"sk-x"})");
  settle();
  EXPECT_EQ(read(bashrc), "# the person's\n");
  EXPECT_FALSE(fs::exists(homes_.home(Engine::claude, EngineHomeKind::round) / ".credentials.json"))
      << read(homes_.home(Engine::claude, EngineHomeKind::round) / ".credentials.json");
  EXPECT_TRUE(fs::is_regular_file(
      fs::symlink_status(homes_.home(Engine::claude, EngineHomeKind::round) / ".claude.json")));
  EXPECT_EQ(read_json(homes_.home(Engine::claude, EngineHomeKind::round) / ".claude.json"),
            json::parse(R"({"oauthAccount":{}})"));
  EXPECT_EQ(read(homes_.home(Engine::codex, EngineHomeKind::round) / "auth.json"),
            R"({"OPENAI_API_KEY":"sk-x"})");
  EXPECT_EQ(read_engine_file(homes_.sign_in_home(Engine::claude), ".credentials.json", 1024), std::nullopt);
}

}  // namespace
}  // namespace tavrin::client
