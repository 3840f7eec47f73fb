/*
 * Checks what the service reads of a Codex sign-in against a throwaway data folder. The fixture
 * clears CODEX_HOME and makes the folder of the held sign-in; each test then writes an auth.json
 * there and asks for the state or the account. Tokens are built by segment() rather than stored,
 * so the claims under test stay readable. The plan label is pure and is tested without the
 * fixture.
 */
#include "integrations/agents/codex_account.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "client/engine_homes.h"
#include "services/config_folder_test_fixture.h"
#include "testing/scoped_env.h"
#include "utils/base64.h"

namespace tavrin::integrations::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A token's segment as the issuer writes it: base64url, padding optional.
std::string segment(const json& claims, bool padded = false) {
  // utils::base64_encode writes the standard alphabet, so "+" and "/" are swapped for the "-" and
  // "_" of base64url. A four-byte text gives eight characters ending in "=="; unpadded, six are
  // left.
  std::string text = utils::base64_encode(claims.dump());
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  if (!padded)
    while (text.ends_with('=')) text.pop_back();
  return text;
}

class CodexAccountTest : public tavrin::testing::ConfigFolderTest {
 protected:
  CodexAccountTest() : ConfigFolderTest("codex-account") {}
  void SetUp() override {
    ConfigFolderTest::SetUp();
    codex_home_.emplace("CODEX_HOME", std::nullopt);
    // An ofstream does not create folders, so without this auth() would write nothing and give no
    // error.
    fs::create_directories(held());
  }
  fs::path held() const { return root_ / "data/Quobel/engines/sign-in/codex"; }
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the code under test reads it.
  void auth(const std::string& text) { std::ofstream(held() / "auth.json", std::ios::trunc) << text; }
  // Optional so that a test can put another value in place of the one from SetUp with emplace.
  std::optional<tavrin::testing::ScopedEnv> codex_home_;
};

// The rounds' Codex home is the app's own, whatever the person's environment names; the account
// is the held sign-in's.
TEST_F(CodexAccountTest, TheHomesAreTheAppsOwn) {
  for (const char* person : {"", " D:\\codex "}) {
    // The empty entry keeps the variable as SetUp left it; the second names a foreign folder,
    // which must change neither path.
    if (*person) codex_home_.emplace("CODEX_HOME", person);
    EXPECT_EQ(codex_home_dir(client::EngineHomeKind::round), root_ / "data/Quobel/engines/codex/round");
    EXPECT_EQ(codex_held_auth_file(), held() / "auth.json");
  }
  fs::create_directories(root_ / "data/Quobel/engines/codex/round");
  std::ofstream(root_ / "data/Quobel/engines/codex/round/auth.json")
      << R"({"OPENAI_API_KEY": "written by a round"})";
  // The only auth.json with a key is in the round's home, so reading the wrong folder would give
  // signed_in here.
  EXPECT_EQ(codex_plan_state(), CodexPlanState::signed_out);
}

TEST_F(CodexAccountTest, SignedInWithATokenOrAnApiKey) {
  struct Case {
    std::string auth;  // empty: no file
    CodexPlanState state;
  } cases[] = {
      {"", CodexPlanState::signed_out},
      {"{not json", CodexPlanState::signed_out},
      {R"({"OPENAI_API_KEY": "sk-x"})", CodexPlanState::signed_in},
      {R"({"tokens": {"access_token": "at"}})", CodexPlanState::signed_in},
      {R"({"tokens": {"access_token": ""}, "OPENAI_API_KEY": null})", CodexPlanState::signed_out},
      {R"({"tokens": {"access_token": 5}})", CodexPlanState::signed_out},
      {R"({"tokens": {"access_token": null}, "OPENAI_API_KEY": ""})", CodexPlanState::signed_out},
      {R"(["tokens"])", CodexPlanState::signed_out},
  };
  for (const Case& c : cases) {
    // Removing a file that is not there is no error, so the first case passes here too.
    fs::remove(held() / "auth.json");
    if (!c.auth.empty()) auth(c.auth);
    EXPECT_EQ(codex_plan_state(), c.state) << c.auth;
  }
}

TEST_F(CodexAccountTest, AccountAndPlanFromTheIdToken) {
  const json claims = {{"email", "pat@example.com"},
                       {"https://api.openai.com/auth", {{"chatgpt_plan_type", "plus"}, {"user_id", "u"}}},
                       {"https://api.openai.com/profile", {{"chatgpt_plan_type", "pro"}}}};
  // The access token is needed although only the id token is under test: without a credential the
  // account is none, as the last check shows.
  const auto with_token = [&](const std::string& token) {
    auth(json{{"tokens", {{"access_token", "at"}, {"id_token", token}}}}.dump());
    return read_codex_auth_claims();
  };
  const CodexAuthClaims plus{"pat@example.com", "plus"};
  EXPECT_EQ(with_token("h." + segment(claims) + ".sig"), plus);
  EXPECT_EQ(with_token("h." + segment(claims, true) + ".sig"), plus) << "padding is dropped";
  EXPECT_EQ(with_token("h." + segment(claims)), plus) << "one dot still has a payload";
  EXPECT_EQ(with_token("nodot"), std::nullopt);
  EXPECT_EQ(with_token("h.!!.sig"), std::nullopt);
  // The payload parses, but its email is a number: the result is an account with both fields
  // empty, not none.
  EXPECT_EQ(with_token("h." + segment(json{{"email", 5}}) + ".s"), (CodexAuthClaims{}));

  auth(R"({"OPENAI_API_KEY": "sk-x"})");
  EXPECT_EQ(codex_plan_state(), CodexPlanState::signed_in);
  EXPECT_EQ(read_codex_auth_claims(), std::nullopt) << "an API key has no id token";
  auth(json{{"tokens", {{"id_token", "h." + segment(claims) + ".s"}}}}.dump());
  EXPECT_EQ(read_codex_auth_claims(), std::nullopt) << "signed out without a credential";
}

// A wrong case ("Plus"), an unlisted word and a missing plan give no label, which differs from the
// "none" of a free plan.
TEST(CodexPlanLabel, ExactPlanWords) {
  struct Case {
    std::optional<std::string> plan;
    std::optional<std::string_view> label;
  } cases[] = {{"plus", "paid"},       {"enterprise", "paid"},    {"free", "none"},
               {"Plus", std::nullopt}, {"unknown", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(codex_plan_label(CodexAuthClaims{std::nullopt, c.plan}), c.label);
}

}  // namespace
}  // namespace tavrin::integrations::agents
