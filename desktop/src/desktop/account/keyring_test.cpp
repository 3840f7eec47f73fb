/*
 * Exercises the real Secret Service in one long test, with the secret-tool command as a second,
 * independent client. The steps build on each other: each leaves the items that the next expects,
 * and the locking part comes last because it leaves the keyring locked. Outside the wrapper script
 * the test is skipped.
 */
#include "desktop/account/keyring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "desktop/test_support.h"

using ::testing::HasSubstr;

namespace tavrin::desktop::account {
namespace {

using desktop::testing::ScopedEnv;

// The real Secret Service, which tests/quobel/with_keyring.sh provides (ctest's desktop_keyring).
bool keyring_session() {
  const char* inner = std::getenv("QUOBEL_KEYRING_INNER");
  return inner && *inner;
}

// Returns what the command printed, or an empty string if it could not be started. Error output is
// discarded, and `args` goes through a shell unquoted, so it must hold plain words.
std::string secret_tool(const std::string& args) {
  std::string out;
  if (std::FILE* p = ::popen(("secret-tool " + args + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(SecretServiceKeyring, StoresReplacesAndRemovesWithoutPrompting) {
  if (!keyring_session()) GTEST_SKIP() << "runs under tests/quobel/with_keyring.sh";
  Keyring& keyring = secret_service_keyring();
  const std::string target = "Quobel-test/account-refresh-token";
  EXPECT_EQ(keyring.lookup(target), Result<std::optional<std::string>>(std::nullopt));
  ASSERT_TRUE(keyring.store(target, target, R"({"email":"a@b.c","refresh_token":"rt-1"})"));
  // Another tool's item under the same target is found, and replaced by the next store.
  ASSERT_EQ(std::system(("printf %s older | secret-tool store --label=x target " + target).c_str()), 0);
  EXPECT_EQ(*keyring.lookup(target), std::optional<std::string>("older"));
  ASSERT_TRUE(keyring.store(target, target, "newest \xE2\x9C\x93"));
  EXPECT_EQ(*keyring.lookup(target), std::optional<std::string>("newest \xE2\x9C\x93"));
  EXPECT_EQ(secret_tool("lookup target " + target), "newest \xE2\x9C\x93");
  const std::string listed = secret_tool("search --all target " + target);
  // The first and last "[/" being at the same place means there are not two item paths. An empty
  // listing would pass this as well, but it fails the label check that follows.
  EXPECT_EQ(listed.find("[/"), listed.rfind("[/")) << listed;  // one item
  EXPECT_THAT(listed, HasSubstr("label = " + target)) << listed;
  ASSERT_TRUE(keyring.remove(target));
  // The first call already removed the item, so this one shows that removing nothing succeeds.
  ASSERT_TRUE(keyring.remove(target));
  EXPECT_EQ(keyring.lookup(target), Result<std::optional<std::string>>(std::nullopt));

  // Without a session bus nothing is asked: no keyring answers.
  {
    // Earlier calls have left an open connection, yet this takes effect because the bus check
    // comes before the connection is reused.
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "");
    auto silent = keyring.lookup(target);
    ASSERT_FALSE(silent);
    EXPECT_TRUE(silent.error().is(ErrorKind::unavailable));
    EXPECT_EQ(silent.error().to_string(), "no keyring answers: there is no D-Bus session");
    EXPECT_FALSE(keyring.store(target, target, "x"));
  }

  // A locked keyring is not opened with a prompt: reading and storing say it is locked.
  ASSERT_TRUE(keyring.store(target, target, "kept"));
  GError* error = nullptr;
  // Collections have to be loaded with the service, or the list fetched next would be null.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr);
  GList* collections = secret_service_get_collections(service);
  ASSERT_GE(secret_service_lock_sync(service, collections, nullptr, nullptr, &error), 1);
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);
  // The item is still found, only its secret is unreadable, so the answer must be an error and not
  // an empty result.
  auto locked = keyring.lookup(target);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().to_string(), "no keyring answers: the keyring is locked");
  EXPECT_EQ(keyring.store(target, target, "x").error().to_string(),
            "no keyring answers: the keyring is locked");
}

}  // namespace
}  // namespace tavrin::desktop::account
