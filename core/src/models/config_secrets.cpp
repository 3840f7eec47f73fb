/*
 * Masks a JSON configuration by walking it recursively: arrays and objects are rebuilt, other
 * values are copied as they are, and the key check decides at each member whether to descend or to
 * put the mask.
 */
#include "models/config_secrets.h"

#include <nlohmann/json.hpp>

#include <string>

#include "text/case.h"

namespace tavrin::models {

bool is_secret_config_key(std::string_view key) {
  // ASCII only: a non-ASCII letter never lowers into one of the words.
  const std::string lower = text::ascii_lower(key);
  for (std::string_view word : {"password", "secret", "token", "_key"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

nlohmann::json sanitize_config_value(const nlohmann::json& value) {
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(sanitize_config_value(item));
    return out;
  }
  if (!value.is_object()) return value;
  nlohmann::json out = nlohmann::json::object();
  // The key is tested first, so nothing beneath a secret's key is visited.
  for (auto it = value.begin(); it != value.end(); ++it)
    out[it.key()] =
        is_secret_config_key(it.key()) ? nlohmann::json(kRedactedValue) : sanitize_config_value(it.value());
  return out;
}

}  // namespace tavrin::models
