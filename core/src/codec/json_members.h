// Small steps between optional texts and parsed JSON values, for any nlohmann JSON type (the plain
// and the insertion-ordered one), so callers need no JSON header from here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::codec {

// The text as a JSON string, or null when there is none.
template <class Json>
Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The member `key` of `object` when it is a string; none when it is missing, another type, or
// `object` is no object.
template <class Json>
std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->template get<std::string>();
}

}  // namespace tavrin::codec
