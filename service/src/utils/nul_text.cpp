/*
 * Walks a JSON value depth first and returns the key path of the first text that holds a NUL, one
 * template serving both the sorted and the insertion-ordered JSON type; a single text is refused
 * with an error that quotes it.
 */
#include "utils/nul_text.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "codec/debug_text.h"

namespace tavrin::utils {
namespace {

template <class Json>
std::optional<std::string> first_nul(const Json& value, const std::string& at) {
  if (value.is_string()) {
    if (holds_nul(value.template get_ref<const std::string&>())) return at;
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto hit = first_nul(value[i], at + "[" + std::to_string(i) + "]")) return hit;
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The key is checked before its value, and "(key)" stands in for it, so the reported path
      // never carries the NUL itself.
      if (holds_nul(it.key())) return nul_detail::member(at, "(key)");
      if (auto hit = first_nul(it.value(), nul_detail::member(at, it.key()))) return hit;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<void> refuse_nul(std::string_view text, std::string_view what) {
  if (!holds_nul(text)) return {};
  return fail(ErrorKind::invalid_input,
              fmt::format("{} {}: {}", what, kNulRefusal, codec::debug_quoted(text)));
}

std::optional<std::string> first_nul_in_json(const nlohmann::json& value, const std::string& at) {
  return first_nul(value, at);
}

std::optional<std::string> first_nul_in_json(const nlohmann::ordered_json& value, const std::string& at) {
  return first_nul(value, at);
}

}  // namespace tavrin::utils
