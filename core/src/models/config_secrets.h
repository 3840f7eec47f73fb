// The configuration as shown outside the program (to an agent, in a problem report): every
// member whose key names a secret has its value replaced by "[redacted]".
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::models {

inline constexpr std::string_view kRedactedValue = "[redacted]";

// True when the key, with its ASCII letters lower-cased, contains "password", "secret", "token"
// or "_key" (so "max_tokens" is a secret's key and "keyboard" is not).
bool is_secret_config_key(std::string_view key);

// A copy of `value` in which, at every depth and inside arrays, the value of each member with a
// secret's key is the text "[redacted]", whatever it was; keys are kept as written.
nlohmann::json sanitize_config_value(const nlohmann::json& value);

}  // namespace tavrin::models
