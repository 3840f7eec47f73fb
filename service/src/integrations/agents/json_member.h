// Lenient member access for the transcript and report readers, which pass over what they do
// not know. Include only in .cpp files: it pulls in nlohmann/json.hpp.
#pragma once

#include <nlohmann/json.hpp>

namespace tavrin::integrations::agents::naf_ask_json {

// The member `name` of an object; null when the value is no object or lacks it.
inline const nlohmann::json& member(const nlohmann::json& object, const char* name) {
  static const nlohmann::json null;
  if (!object.is_object()) return null;
  const auto it = object.find(name);
  return it == object.end() ? null : *it;
}

inline bool is_true(const nlohmann::json& value) {
  return value.is_boolean() && value.get<bool>();
}

}  // namespace tavrin::integrations::agents::naf_ask_json
