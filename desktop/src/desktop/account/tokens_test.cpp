#include "desktop/account/tokens.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/account/account_test_support.h"

namespace tavrin::desktop::account {
namespace {

using nlohmann::json;
using namespace testing;

// A fixed time handed in as `now` makes each expected expiry an exact sum, whatever the real clock
// says.
constexpr std::int64_t kReplyNow = 1'800'000'000;

TEST(TokenReply, ReadsTheExpiryFromWholeNumbersOnly) {
  struct Case {
    json reply;
    std::optional<std::int64_t> expires_at;
  };
  // A usable expires_at wins over expires_in, and 0 is a known expiry, not a missing one. The
  // floating-point 1.7e9 is passed over, so expires_in 60 decides. A number in quotes, one above
  // the signed range and a sum that overflows each leave the expiry unknown.
  const Case cases[] = {
      {{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_at", kReplyNow + 10}, {"expires_in", 99}},
       kReplyNow + 10},
      {{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600}}, kReplyNow + 3600},
      {{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_at", 0}}, 0},
      {{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_at", 1.7e9}, {"expires_in", 60}},
       kReplyNow + 60},
      {{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 60.0}}, std::nullopt},
      {{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_at", "1800000000"}}, std::nullopt},
      {{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_at", 18446744073709551615u}}, std::nullopt},
      {{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", INT64_MAX}}, std::nullopt},
      {{{"access_token", "a"}, {"refresh_token", "r"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto tokens = parse_token_reply(c.reply, kReplyNow);
    ASSERT_TRUE(tokens) << c.reply;
    EXPECT_EQ(tokens->expires_at, c.expires_at) << c.reply;
    // Each pass overwrites the slot of the one before, so the comparison shows that this reply's
    // expiry, known or not, was cached.
    EXPECT_EQ(cached_access_token(), (CachedToken{"a", c.expires_at})) << c.reply;
  }
}

TEST(TokenReply, RefusesARepliesWithoutBothTokensAndKeepsTheCache) {
  // Puts a known token in the slot first, so that the last check can tell an untouched slot from
  // an overwritten one.
  ASSERT_TRUE(parse_token_reply(json{{"access_token", "kept"}, {"refresh_token", "r"}}, kReplyNow));
  // The array holds "access_token" as an element, not as a key, so it has no token to find. A
  // number or a null under the right key is refused like a missing one.
  const std::pair<json, std::string> cases[] = {
      {json::array({"access_token"}), "the reply had no access token"},
      {json{{"access_token", 5}, {"refresh_token", "r"}}, "the reply had no access token"},
      {json{{"refresh_token", "r"}}, "the reply had no access token"},
      {json{{"access_token", "a"}}, "the reply had no refresh token"},
      {json{{"access_token", "a"}, {"refresh_token", nullptr}}, "the reply had no refresh token"},
  };
  for (const auto& [reply, text] : cases) {
    auto tokens = parse_token_reply(reply, kReplyNow);
    ASSERT_FALSE(tokens) << reply;
    EXPECT_EQ(tokens.error().to_string(), text);
  }
  EXPECT_EQ(cached_access_token()->access_token, "kept");
}

TEST(TokenFreshness, NeedsAKnownExpiryAtLeastFiveMinutesAhead) {
  EXPECT_FALSE(token_is_fresh(std::nullopt, kReplyNow));
  EXPECT_FALSE(token_is_fresh(CachedToken{"a", std::nullopt}, kReplyNow));
  // 299 and 300 sit on either side of kFreshMarginSecs: the margin itself still counts as fresh.
  EXPECT_FALSE(token_is_fresh(CachedToken{"a", kReplyNow + 299}, kReplyNow));
  EXPECT_TRUE(token_is_fresh(CachedToken{"a", kReplyNow + 300}, kReplyNow));
  EXPECT_FALSE(token_is_fresh(CachedToken{"a", 0}, kReplyNow));
  // This and the next case overflow when `now` is subtracted, so they reach the branch that
  // compares the two times directly.
  EXPECT_FALSE(token_is_fresh(CachedToken{"a", INT64_MIN}, kReplyNow));
  EXPECT_TRUE(token_is_fresh(CachedToken{"a", INT64_MAX}, -10));
  clear_access_token_cache();
  EXPECT_EQ(cached_access_token(), std::nullopt);
}

TEST(TokenRefresh, StoresTheNewRefreshTokenAndPrefersTheStoredCredential) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  MemoryKeyring keyring;
  // The service is set up with the stored token only, while the call below passes another one, so
  // success already shows which was sent.
  AuthStandIn auth(dir, {{"refresh_tokens", {"rt-stored"}}});
  const AuthProject project{auth.url, "key"};
  ASSERT_TRUE(store_account_credential({"me@example.org", "rt-stored"}));

  auto tokens = refresh_account_token(project, {"passed@example.org", "rt-passed"});
  ASSERT_TRUE(tokens) << tokens.error().to_string();
  EXPECT_EQ(auth.requests().at(0)["path"], "/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(auth.requests().at(0)["body"], json({{"refresh_token", "rt-stored"}}));
  // The e-mail is that of the stored credential too, not the one passed in.
  EXPECT_EQ(read_account_credential(), (AccountCredential{"me@example.org", tokens->refresh_token}));
  EXPECT_EQ(cached_access_token()->access_token, tokens->access_token);

  // A refused token: its text, nothing replaced, and the token itself never in the text.
  auth.write({{"answers",
               {{"/auth/v1/token",
                 {{{"status", 400},
                   {"body", {{"error_description", "token " + tokens->refresh_token + " revoked"}}}}}}}}});
  auto refused = refresh_account_token(project, {"passed@example.org", "rt-passed"});
  ASSERT_FALSE(refused);
  // The service's answer quotes the token it was sent, which is the one the first refresh stored;
  // the mask replaces just that part of the text.
  EXPECT_EQ(refused.error().to_string(), "token [hidden] revoked");
  EXPECT_EQ(read_account_credential()->refresh_token, tokens->refresh_token);
  EXPECT_EQ(cached_access_token()->access_token, tokens->access_token);

  // A keyring that no longer answers: the credential passed in serves, and the new access token
  // still comes back and is cached.
  keyring.silent = "there is no D-Bus session";
  auth.write({{"refresh_tokens", {"rt-passed"}}});
  // Storing fails without a word here: the call succeeds, and the caller holds the new refresh
  // token only in the returned tokens.
  auto unstored = refresh_account_token(project, {"passed@example.org", "rt-passed"});
  ASSERT_TRUE(unstored) << unstored.error().to_string();
  EXPECT_EQ(auth.requests().back()["body"], json({{"refresh_token", "rt-passed"}}));
  EXPECT_EQ(cached_access_token()->access_token, unstored->access_token);
}

TEST(TokenRefresh, RefreshesStartedTogetherGoOneAfterTheOther) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  MemoryKeyring keyring;
  // Each refresh token is good once: the second refresh succeeds only with the one the first stored.
  AuthStandIn auth(dir, {{"refresh_tokens", {"rt-0"}}});
  ASSERT_TRUE(store_account_credential({"me@example.org", "rt-0"}));
  const AuthProject project{auth.url, "key"};
  Result<AccountTokens> first, second;
  // Both threads pass the same old token. Each writes its own result, which is read only after the
  // joins.
  std::thread a([&] { first = refresh_account_token(project, {"me@example.org", "rt-0"}); });
  std::thread b([&] { second = refresh_account_token(project, {"me@example.org", "rt-0"}); });
  a.join();
  b.join();
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(second) << second.error().to_string();
  const auto asked = auth.requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0]["body"]["refresh_token"], "rt-0");
  const std::string sent_second = asked[1]["body"]["refresh_token"];
  // Either thread may go first, so the second request may carry the token from either result.
  EXPECT_TRUE(sent_second == first->refresh_token || sent_second == second->refresh_token);
  // Sending rt-0 again would mean that the second refresh chose its token before the first had
  // stored the new one.
  EXPECT_NE(sent_second, "rt-0");
}

}  // namespace
}  // namespace tavrin::desktop::account
