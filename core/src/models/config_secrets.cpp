#include "models/config_secrets.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tavrin::models {

bool is_secret_config_key(std::string_view key) {
  // ASCII only: a non-ASCII letter never lowers into one of the words.
  std::string lower(key);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
  for (auto it = value.begin(); it != value.end(); ++it)
    out[it.key()] =
        is_secret_config_key(it.key()) ? nlohmann::json(kRedactedValue) : sanitize_config_value(it.value());
  return out;
}

}  // namespace tavrin::models
