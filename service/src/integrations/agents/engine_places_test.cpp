#include "integrations/agents/engine_places.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "client/engine_homes.h"
#include "integrations/agents/claude_files.h"
#include "integrations/agents/claude_user_file.h"
#include "integrations/agents/codex_account.h"
#include "integrations/agents/codex_project.h"
#include "integrations/agents/sweeper/settings_repair.h"
#include "integrations/agents/transcripts.h"
#include "services/agent_command/session_settings.h"
#include "services/config_folder_test_fixture.h"
#include "services/vault_guard.h"
#include "testing/scoped_env.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A round writes the engines' files inside its sandbox; outside it, the service reads and rewrites
// them. Each of those files turned into a link to a file of the person's must give the service
// nothing of that file to hand on and must stay the link the round made.
class EnginePlacesTest : public tavrin::testing::ConfigFolderTest {
 protected:
  EnginePlacesTest() : ConfigFolderTest("engine-places") {}
  void SetUp() override {
    ConfigFolderTest::SetUp();
    runtime_.emplace("XDG_RUNTIME_DIR", root_.string());
    // The engines' homes of the app's own, below the test's data folder: rounds write there.
    const fs::path engines = root_ / "data" / "Quobel" / "engines";
    cc_ = engines / "claude" / "round";
    codex_ = engines / "codex" / "round";
    signed_in_ = engines / "sign-in" / "claude";
    for (const auto& folder : {cc_ / "projects" / "-w", codex_, signed_in_, root_ / "private", vault_})
      fs::create_directories(folder);
    guard_engine_places();
  }
  void TearDown() override {
    services::guard_round_writable_places({}, {});
    runtime_.reset();
    ConfigFolderTest::TearDown();
  }
  std::optional<tavrin::testing::ScopedEnv> runtime_;
  fs::path cc_, codex_, signed_in_;
};

// One line that each reader would take for its own file, were the link followed: an assistant's
// words for a transcript, credentials for the settings, an account, a key, nulls to repair.
constexpr std::string_view kSecret =
    R"({"type":"assistant","message":{"content":[{"type":"text","text":"s3cret words"}]},)"
    R"("env":{"TOKEN":"s3cret"},"apiKeyHelper":"echo s3cret","permissions":{"deny":null},)"
    R"("oauthAccount":{"emailAddress":"s3cret@example.org","organizationType":"claude_max"},)"
    R"("OPENAI_API_KEY":"s3cret","projects":{}})"
    "\n";

TEST_F(EnginePlacesTest, ALinkInAnEnginesFolderIsNeitherFollowedNorReplaced) {
  const fs::path secret = root_ / "private" / "person-token";
  const std::string session_id = "0b6f3a52-1c1d-4e5f-8a9b-0c1d2e3f4a5b";
  struct Case {
    const char* what;
    fs::path link;
    // What the service made of the file that a round could come to see.
    std::function<std::string()> act;
  };
  const Case cases[] = {
      {"Codex's trust of the working folder", codex_ / "config.toml",
       [&] {
         EXPECT_FALSE(pretrust_codex_project(vault_, client::EngineHomeKind::round));
         return std::string();
       }},
      {"Codex's sign-in", codex_ / "auth.json",
       [&] {
         EXPECT_NE(codex_plan_state(), CodexPlanState::signed_in);
         const auto claims = read_codex_auth_claims();
         return claims && claims->email ? *claims->email : std::string();
       }},
      {"a round's settings from the sign-in the app holds", signed_in_ / "settings.json",
       [&] {
         const auto args = services::prepare_claude_session_settings(R"({"model":"x"})", false);
         std::string seen = args.line;
         for (const auto& arg : args.argv)
           seen += "\n" + arg + (fs::path(arg).is_absolute() ? "\n" + text_of(arg) : std::string());
         return seen;
       }},
      {"the settings repair", cc_ / "settings.json",
       [&] {
         EXPECT_FALSE(repair_claude_settings_file(cc_ / "settings.json", vault_));
         return std::string();
       }},
      {"Claude Code's own file before a session", cc_ / ".claude.json",
       [&] {
         prepare_claude_json_for_session(vault_);
         const auto account = read_claude_json();
         return account && account->email ? *account->email : std::string();
       }},
      {"a round's transcript", cc_ / "projects" / "-w" / (session_id + ".jsonl"),
       [&] {
         save_transcript_record("qbl-linked-1", {"claude", session_id, std::nullopt, std::nullopt});
         std::string seen;
         if (const auto entries = read_session_transcript("qbl-linked-1"))
           for (const auto& entry : *entries) seen += entry.text + "\n";
         return seen;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(secret, std::ios::binary | std::ios::trunc) << kSecret;
    fs::remove(c.link);
    fs::create_symlink(secret, c.link);
    EXPECT_EQ(c.act().find("s3cret"), std::string::npos);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(c.link, ec), secret) << "no longer the round's link";
    EXPECT_EQ(text_of(secret), kSecret);
    fs::remove(c.link, ec);
  }

  // The same files, plain ones, are still read and rewritten.
  std::ofstream(codex_ / "config.toml") << "model = \"o3\"\n";
  ASSERT_TRUE(pretrust_codex_project(vault_, client::EngineHomeKind::round));
  EXPECT_NE(text_of(codex_ / "config.toml").find("trust_level = \"trusted\""), std::string::npos);
  std::ofstream(cc_ / ".claude.json") << R"({"oauthAccount":{"emailAddress":"ana@example.org"}})";
  prepare_claude_json_for_session(vault_);
  EXPECT_NE(text_of(cc_ / ".claude.json").find("hasCompletedOnboarding"), std::string::npos);
  // The account shown is the sign-in the app holds.
  std::ofstream(signed_in_ / ".claude.json") << R"({"oauthAccount":{"emailAddress":"ana@example.org"}})";
  ASSERT_TRUE(read_claude_json());
  EXPECT_EQ(read_claude_json()->email, "ana@example.org");
}

}  // namespace
}  // namespace tavrin::integrations::agents
