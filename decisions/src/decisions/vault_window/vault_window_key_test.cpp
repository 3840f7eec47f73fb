/*
 * Pins both functions with tables of inputs and expected results. Rows that share a key are
 * different spellings of one folder, and the rest cover roots, steps above the root, blank input,
 * broken bytes and addresses without a host.
 */
#include "decisions/vault_window/vault_window_key.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

// The key keeps the shape of the root: a drive gives "c__", a network share "__", a single
// separator "_". Each invalid byte counts as one character, so "/home/\xff\xfe" ends in three "_"
// with the separator's.
TEST(VaultWindowKey, KeysOfPathTexts) {
  struct Case {
    std::string_view path;
    std::string_view key;
  } cases[] = {
      {"C:\\Users\\Me\\", "c__users_me"},
      {"c:/users/ME", "c__users_me"},
      {"  C:\\Users\\.\\x\\..\\Me  ", "c__users_me"},
      {"\\\\server\\share", "__server_share"},
      {"//server/share/", "__server_share"},
      {".", "_"},
      {"/", "_"},
      {"\\", "_"},
      {"/\\home", "_home"},
      {"/home", "_home"},
      {"../x", "___x"},
      {"a/../../x", "___x"},
      {"C:\\..\\x", "c__x"},
      {"/../home/me", "_home_me"},
      {"c:", "c__"},
      {"", ""},
      {" \t\u3000", ""},
      {"/Home/Ünïcode", "_home__n_code"},
      {"/home/\xff\xfe", "_home___"},
      {"/Users/İ", "_users_i_"},  // one letter lower-cases to two characters
      {"/home/me/Quobel", "_home_me_quobel"},
      {"/home/me//Quobel/./", "_home_me_quobel"},
  };
  for (const auto& c : cases) EXPECT_EQ(vault_window_key(c.path), c.key) << c.path;
}

TEST(VaultWindowKey, HttpsLinkHost) {
  struct Case {
    std::string_view address;
    std::optional<std::string> host;
  } cases[] = {
      {"https://user:pw@Example.com:8443/path?q#f", "Example.com"},
      {"https://example.com", "example.com"},
      {"https://a.b/c", "a.b"},
      {"http://example.com", std::nullopt},
      {"HTTPS://example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://:443/", std::nullopt},
      {"https://user@/x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(https_link_host(c.address), c.host) << c.address;
}

}  // namespace
}  // namespace tavrin::decisions
