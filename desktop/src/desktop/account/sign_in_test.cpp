#include "desktop/account/sign_in.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/account/account_test_support.h"
#include "desktop/account/credential.h"
#include "desktop/account/tokens.h"
#include "desktop/app_log.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop::account {
namespace {

using nlohmann::json;
using namespace testing;

std::string mailed_code(const AuthStandIn& auth) {
  return desktop::testing::read_all(auth.code_file);
}

TEST(SignInAddress, ChecksTheAtAndTheDotsByteByByte) {
  // The accepted list shows how loose the check is: a second @ passes, and so does a trailing tab.
  for (const char* good : {"me@example.org", "a@b@c.d", "me@example.org\t", "x@y.z", "Me+tag@Example.ORG"})
    EXPECT_TRUE(plausible_email_address(good)) << good;
  // A dot must stand inside the part after the @, not at its edge: "a.b@c" has one only before the
  // @.
  for (const char* bad : {"@example.org", "me@example", "me@.example.org", "me@example.org.",
                          "me @example.org", "me", "", "me@", "a.b@c"})
    EXPECT_FALSE(plausible_email_address(bad)) << bad;
}

TEST(SignIn, WithoutAProjectNothingIsTriedEvenForABadAddress) {
  int hand_overs = 0;
  // The malformed address gets the same error as the good one, which pins the order of the checks:
  // the missing project is reported first.
  for (const char* email : {"me@example.org", "not an address"}) {
    EXPECT_EQ(send_sign_in_code(std::nullopt, email).error().to_string(),
              "this app has no account to sign in to");
    EXPECT_EQ(verify_sign_in_code(std::nullopt, email, "123456", [&] { ++hand_overs; }).error().to_string(),
              "this app has no account to sign in to");
  }
  EXPECT_EQ(hand_overs, 0);
}

TEST(SignIn, MailsACodeAndKeepsWhatItsExchangeGives) {
  TempDir dir;
  // app_log_path() follows this variable, so the log read further down is the one in this test's
  // folder.
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  MemoryKeyring keyring;
  AuthStandIn auth(dir);
  const AuthProject project{auth.url, "anon"};
  int hand_overs = 0;
  auto hand_over = [&] { ++hand_overs; };

  EXPECT_EQ(send_sign_in_code(project, "me@example").error().to_string(), "invalid-email");
  // The address is refused before anything is sent.
  EXPECT_TRUE(auth.requests().empty());
  // The address goes exactly as typed, blanks around it included.
  ASSERT_TRUE(send_sign_in_code(project, "\tMe@Example.org"));
  EXPECT_EQ(auth.requests().at(0)["path"], "/auth/v1/otp");
  EXPECT_EQ(auth.requests().at(0)["body"], json({{"email", "\tMe@Example.org"},
                                                 {"create_user", true},
                                                 {"data", {{"signup_source", "app_windows"}}}}));

  // A wrong code: the service's description, nothing stored, no hand-over.
  auto wrong = verify_sign_in_code(project, "\tMe@Example.org", "000000x", hand_over);
  EXPECT_EQ(wrong.error().to_string(), "Token has expired or is invalid");
  EXPECT_TRUE(keyring.items.empty());

  // A reply without a refresh token: an access token came, but nothing is stored.
  auth.write({{"no_refresh_token", true}});
  // The code from the first send still works here; the wrong attempt did not use it up.
  auto half = verify_sign_in_code(project, "\tMe@Example.org", mailed_code(auth), hand_over);
  EXPECT_EQ(half.error().to_string(), "the reply had no refresh token");
  EXPECT_TRUE(keyring.items.empty());
  EXPECT_EQ(hand_overs, 0);

  auth.write({});
  ASSERT_TRUE(send_sign_in_code(project, "\tMe@Example.org"));
  ASSERT_TRUE(verify_sign_in_code(project, "\tMe@Example.org", mailed_code(auth), hand_over));
  // The count moves from 0 to 1 only now: the hand-over runs for a sign-in that was kept, not for
  // the failures above.
  EXPECT_EQ(hand_overs, 1);
  const auto stored = read_account_credential();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->email, "\tMe@Example.org");
  const json verify = auth.requests().back();
  EXPECT_EQ(verify["path"], "/auth/v1/verify");
  EXPECT_EQ(verify["body"]["type"], "email");
  const std::string log = desktop::testing::read_all(app_log_path());
  EXPECT_THAT(log, HasSubstr("[account] signed in with an emailed code\n")) << log;
  // Neither token may appear in the log, though the sign-in itself is logged.
  EXPECT_THAT(log, Not(HasSubstr(stored->refresh_token)));
  EXPECT_THAT(log, Not(HasSubstr(cached_access_token()->access_token)));

  // A keyring that does not answer: the sign-in fails with its text and the next run starts
  // signed out.
  keyring.silent = "no keyring answers: the keyring is locked";
  ASSERT_TRUE(send_sign_in_code(project, "other@example.org"));
  auto unkept = verify_sign_in_code(project, "other@example.org", mailed_code(auth), hand_over);
  EXPECT_EQ(unkept.error().to_string(), "no keyring answers: the keyring is locked");
  // Still 1 from the earlier success, so this failure handed nothing over.
  EXPECT_EQ(hand_overs, 1);
}

}  // namespace
}  // namespace tavrin::desktop::account
