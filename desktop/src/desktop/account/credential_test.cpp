/*
 * Checks the stored form of the sign-in and its life in the keyring. The first test covers the
 * JSON text alone; the others use an in-memory keyring that can be damaged or silenced, with the
 * data directory moved to a temporary one so that the app log can be examined.
 */
#include "desktop/account/credential.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/account/account_test_support.h"
#include "desktop/app_log.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop::account {
namespace {

using namespace testing;

TEST(CredentialBlob, ReadsOnlyAnObjectWithBothTextsOnce) {
  // The space after the address is deliberate: it must survive writing and reading, as nothing
  // trims the e-mail.
  const AccountCredential me{"Me@Example.org ", "rt-1"};
  EXPECT_EQ(credential_blob(me), R"({"email":"Me@Example.org ","refresh_token":"rt-1"})");
  EXPECT_EQ(parse_credential_blob(credential_blob(me)), me);
  // Leading space, another key order and an unknown key are all accepted.
  EXPECT_EQ(parse_credential_blob(R"( {"refresh_token":"rt-1","extra":[1],"email":"Me@Example.org "})"), me);
  // Each text breaks one rule, such as a missing key, a wrong type, a repeated key or text after
  // the object. The array holds both values in order, and is refused only because the blob must
  // start with a brace.
  for (const char* blob : {
           R"({"email":"a@b.c"})",
           R"({"email":5,"refresh_token":"rt"})",
           R"({"email":"a@b.c","email":"b@b.c","refresh_token":"rt"})",
           R"({"email":"a@b.c","refresh_token":"rt","refresh_token":"rt2"})",
           R"({"email":"a@b.c","refresh_token":null})",
           R"(["a@b.c","rt"])",
           R"({"email":"a@b.c","refresh_token":"rt"} trailing)",
           "",
           "not json",
       })
    EXPECT_EQ(parse_credential_blob(blob), std::nullopt) << blob;
}

TEST(CredentialStore, KeepsOneItemAndReadsAnUnreadableOneAsNone) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  MemoryKeyring keyring;
  EXPECT_EQ(read_account_credential(), std::nullopt);
  ASSERT_TRUE(store_account_credential({"a@b.c", "rt-1"}));
  ASSERT_TRUE(store_account_credential({"a@b.c", "rt-2"}));
  // Both stores use the same target, so the second replaces the first.
  EXPECT_EQ(keyring.items.size(), 1u);
  EXPECT_EQ(keyring.items.at("Quobel/account-refresh-token"),
            std::make_pair(std::string("Quobel/account-refresh-token"),
                           std::string(R"({"email":"a@b.c","refresh_token":"rt-2"})")));
  EXPECT_EQ(read_account_credential(), (AccountCredential{"a@b.c", "rt-2"}));
  // The keyring answers here but its secret lacks the token, so this reads as signed out and is
  // not logged as an outage.
  keyring.items["Quobel/account-refresh-token"].second = R"({"email":"a@b.c"})";
  EXPECT_EQ(read_account_credential(), std::nullopt);
  delete_account_credential();
  // Deleting when nothing is left must be harmless.
  delete_account_credential();
  EXPECT_TRUE(keyring.items.empty());
  // Nothing of this is the log's business.
  EXPECT_FALSE(std::filesystem::exists(app_log_path()));
}

TEST(CredentialStore, ASilentKeyringIsSignedOutAndLoggedOncePerOutage) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  MemoryKeyring keyring;
  ASSERT_TRUE(store_account_credential({"a@b.c", "rt-1"}));
  ASSERT_TRUE(read_account_credential());  // an answer ends any outage an earlier test left
  keyring.silent = "no keyring answers: there is no D-Bus session";
  EXPECT_EQ(read_account_credential(), std::nullopt);
  // The same reason a second time adds no line to the log.
  EXPECT_EQ(read_account_credential(), std::nullopt);
  // Unlike reading and deleting, storing reports the outage to its caller.
  auto stored = store_account_credential({"a@b.c", "rt-2"});
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().is(ErrorKind::unavailable));
  delete_account_credential();  // ignored
  keyring.silent.reset();
  // Still "rt-1": neither the failed store nor the ignored delete changed the item. This answer
  // also ends the outage.
  EXPECT_EQ(read_account_credential(), (AccountCredential{"a@b.c", "rt-1"}));
  keyring.silent = "no keyring answers: the keyring is locked";
  EXPECT_EQ(read_account_credential(), std::nullopt);
  const std::string log = read_all(app_log_path());
  const std::string no_bus =
      "[account] no keyring answers: there is no D-Bus session, so nobody counts as signed in\n";
  const std::string locked =
      "[account] no keyring answers: the keyring is locked, so nobody counts as signed in\n";
  // Equal first and last positions mean at most one occurrence. They are also equal when the line
  // is absent, so the next check is needed too.
  EXPECT_EQ(log.find(no_bus), log.rfind(no_bus)) << log;
  EXPECT_THAT(log, HasSubstr(no_bus)) << log;
  EXPECT_THAT(log, HasSubstr(locked)) << log;
  EXPECT_THAT(log, Not(HasSubstr("rt-1")));
}

}  // namespace
}  // namespace tavrin::desktop::account
