#include "desktop/account/account_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/account/account_test_support.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop::account {
namespace {

using nlohmann::json;
using namespace testing;

const decisions::UiLocale kEnglish{"en", std::nullopt};

TEST(AccountView, TheFavourIsOnUnlessSilencedIsTrue) {
  // Each row stops at a different check: no config, not an object, no key, a value that is no
  // object, then `silenced` as text, as a number and as false. Only a real true in the last row
  // turns the ask off.
  const std::pair<std::optional<json>, bool> cases[] = {
      {std::nullopt, true},
      {json::array(), true},
      {json::object(), true},
      {json{{"kovrix_asks", "off"}}, true},
      {json{{"kovrix_asks", {{"silenced", "true"}}}}, true},
      {json{{"kovrix_asks", {{"silenced", 1}}}}, true},
      {json{{"kovrix_asks", {{"silenced", false}}}}, true},
      {json{{"kovrix_asks", {{"silenced", true}, {"silenced_reason", "user"}}}}, false},
  };
  for (const auto& [config, asking] : cases)
    EXPECT_EQ(favour_asking(config), asking) << (config ? config->dump() : "none");
}

TEST(AccountView, CarriesEveryWordAndFillsOnlyTheEmail) {
  AccountFacts out;
  out.can_sign_in = true;
  const json signed_out = account_view(out, kEnglish);
  EXPECT_EQ(signed_out["language_offered"], true);
  EXPECT_EQ(signed_out["signed_in"], false);
  EXPECT_EQ(signed_out["email"], nullptr);
  EXPECT_EQ(signed_out["error"], nullptr);
  EXPECT_EQ(signed_out["words"]["signed_in_as"], nullptr);
  // The 14 words of the table plus `signed_in_as`.
  EXPECT_EQ(signed_out["words"].size(), 15u);
  // `signed_in_as` is null here, and get<std::string>() would throw on it.
  for (const auto& [key, text] : signed_out["words"].items()) {
    if (key != "signed_in_as") {
      EXPECT_FALSE(text.get<std::string>().empty()) << key;
    }
  }
  EXPECT_THAT(signed_out["words"]["code_sent"].get<std::string>(), HasSubstr("{address}"));
  EXPECT_EQ(signed_out["words"]["title"], "Your account");
  EXPECT_EQ(signed_out["favour"]["asking"], true);
  const std::string on = signed_out["favour"]["caption"];
  EXPECT_TRUE(on.starts_with("On: once a month's books are done")) << on;

  AccountFacts in = out;
  in.signed_in = AccountCredential{"Me@Example.org", "rt"};
  // An error beside a signed-in person is what a failed refresh produces.
  in.error = "HTTP 500";
  in.asking = false;
  const json view = account_view(in, decisions::UiLocale{"fi", "FI"});
  EXPECT_EQ(view["signed_in"], true);
  EXPECT_EQ(view["email"], "Me@Example.org");
  EXPECT_EQ(view["error"], "HTTP 500");
  // Finnish has no texts of its own yet: English stands in.
  EXPECT_EQ(view["words"]["signed_in_as"], "Signed in as Me@Example.org");
  // Comparing the whole object also proves that `favour` has no further keys.
  EXPECT_EQ(view["favour"],
            json({{"asking", false}, {"caption", "Off: Quobel will not ask you for favours."}}));
  // The quotes are part of the search, so the letters "rt" inside an ordinary word do not fail the
  // test.
  EXPECT_THAT(view.dump(), Not(HasSubstr("\"rt\"")));
}

TEST(AccountView, RefreshesWhileSignedInAndReportsItsFailure) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  ScopedEnv vault("QUOBEL_VAULT", (dir / "vault").string());
  set_startup_vault(std::nullopt);
  MemoryKeyring keyring;
  AuthStandIn auth(dir, {{"refresh_tokens", {"rt-0"}}});
  const AuthProject project{auth.url, "anon"};
  // The directory has to exist first, because an ofstream does not create it and would fail
  // without a word.
  std::filesystem::create_directories(dir / "vault" / ".quobel");
  // The temporary stream closes at the end of this statement, so the config is fully written
  // before it is read.
  std::ofstream(dir / "vault" / ".quobel" / "config.json") << R"({"kovrix_asks":{"silenced":true}})";

  // With no credential nothing is sent to the service, yet the vault's config is still read:
  // `asking` is already false.
  AccountFacts nobody = gather_account_facts(project);
  EXPECT_FALSE(nobody.signed_in);
  EXPECT_TRUE(nobody.can_sign_in);
  EXPECT_FALSE(nobody.asking);
  EXPECT_TRUE(auth.requests().empty());

  ASSERT_TRUE(store_account_credential({"me@example.org", "rt-0"}));
  // Without a project the stored credential signs nobody in.
  AccountFacts projectless = gather_account_facts(std::nullopt);
  EXPECT_FALSE(projectless.can_sign_in);
  EXPECT_FALSE(projectless.signed_in);
  EXPECT_TRUE(auth.requests().empty());

  AccountFacts me = gather_account_facts(project);
  ASSERT_TRUE(me.signed_in);
  EXPECT_EQ(me.signed_in->email, "me@example.org");
  EXPECT_EQ(me.error, std::nullopt);
  // One gathering costs exactly one request.
  EXPECT_EQ(auth.requests().size(), 1u);
  // The refresh replaced the stored token, so the next one must start from the keyring, not from
  // "rt-0".
  EXPECT_NE(read_account_credential()->refresh_token, "rt-0");

  // A refresh token the service no longer takes: still signed in, and the view says why.
  auth.write({{"reject_refresh", true}});
  // The refusal comes back as `error`, while the credential still counts as a sign-in.
  AccountFacts refused = gather_account_facts(project);
  EXPECT_TRUE(refused.signed_in);
  EXPECT_EQ(refused.error, "Invalid Refresh Token: Refresh Token Not Found");
  const std::string log = desktop::testing::read_all(app_log_path());
  EXPECT_THAT(log, HasSubstr("[account] account screen: signed in, favour asks off")) << log;
}

}  // namespace
}  // namespace tavrin::desktop::account
