/*
 * Checks the key test on single keys and then the masking on a nested configuration, comparing the
 * whole result so that members which should stay are covered as well.
 */
#include "models/config_secrets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tavrin::models {
namespace {

TEST(ConfigSecrets, KeysThatNameASecret) {
  struct Case {
    const char* key;
    bool secret;
  };
  // A word counts anywhere in the key, as in `passwordless`, but `monkey` and `apikey` lack the
  // underscore of `_key`. The Kelvin literal is split because the escape `\xAA` would otherwise
  // take the following E as another hex digit.
  const Case cases[] = {
      {"current_account_token", true},
      {"api_key", true},
      {"max_tokens", true},
      {"ClientSecret", true},
      {"passwordless", true},
      {"Auth_Token", true},
      {"PASSWORD", true},
      {"keyboard", false},
      {"monkey", false},
      {"current_account_id", false},
      {"apikey", false},
      {"TO\xE2\x84\xAA"
       "EN",
       false},  // the Kelvin sign is not the letter K
  };
  for (const auto& c : cases) EXPECT_EQ(is_secret_config_key(c.key), c.secret) << c.key;
}

TEST(ConfigSecrets, SecretsAreMaskedAtEveryDepthWhateverTheirValue) {
  // `secret_word` holds an object and `api_key` a null; both become the same text, with nothing of
  // their shape left.
  const auto config = nlohmann::json::parse(R"({
    "api_key": null,
    "max_tokens": 4096,
    "keyboard": "dvorak",
    "current_account_token": "tok-1",
    "known_accounts": [{"email": "a@b", "token": "t2"}, 7, [{"secret_word": {"deep": 1}}]],
    "outer": {"list": [{"Auth_Token": "x", "label": "kept", "nested": {"password": ["a"]}}]},
    "flag": true
  })");
  const auto expected = nlohmann::json::parse(R"({
    "api_key": "[redacted]",
    "max_tokens": "[redacted]",
    "keyboard": "dvorak",
    "current_account_token": "[redacted]",
    "known_accounts": [{"email": "a@b", "token": "[redacted]"}, 7, [{"secret_word": "[redacted]"}]],
    "outer": {"list": [{"Auth_Token": "[redacted]", "label": "kept", "nested": {"password": "[redacted]"}}]},
    "flag": true
  })");
  EXPECT_EQ(sanitize_config_value(config), expected);
  EXPECT_EQ(sanitize_config_value(nlohmann::json("token")), nlohmann::json("token"));  // only keys count
}

}  // namespace
}  // namespace tavrin::models
