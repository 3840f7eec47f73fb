/*
 * Builds a JSON value by visiting a YAML value's storage and recursing through sequences, mappings
 * and tagged values. Mapping keys pass through key_text, which calls back into yaml_value_to_json
 * for keys that are not plain scalars.
 */
#include "codec/yaml_json.h"

#include <nlohmann/json.hpp>

#include <string>

#include "codec/float_form.h"

namespace tavrin::codec {
namespace {

// A sequence, mapping or tagged key becomes its JSON dump, so a tagged text key `a` keeps its
// quotes, as "\"a\"".
std::string key_text(const YamlValue& key) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>)
          return v;
        else if constexpr (std::is_same_v<T, bool>)
          return v ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>)
          return std::to_string(v);
        else if constexpr (std::is_same_v<T, double>)
          return format_f64(v);
        else if constexpr (std::is_same_v<T, std::monostate>)
          return "null";
        else
          return yaml_value_to_json(YamlValue(v)).dump();
      },
      key.storage());
}

}  // namespace

nlohmann::json yaml_value_to_json(const YamlValue& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, YamlSequence>) {
          nlohmann::json out = nlohmann::json::array();
          for (const auto& item : v) out.push_back(yaml_value_to_json(item));
          return out;
        } else if constexpr (std::is_same_v<T, YamlMapping>) {
          nlohmann::json out = nlohmann::json::object();
          // Assignment lets a later entry replace an earlier one with the same key text: integer 1
          // and text "1" share one member.
          for (const auto& entry : v.entries()) out[key_text(entry.key)] = yaml_value_to_json(entry.value);
          return out;
        } else if constexpr (std::is_same_v<T, YamlTagged>) {
          // The tag is dropped, and a tagged value holding nothing becomes null.
          return v.value ? yaml_value_to_json(*v.value) : nlohmann::json();
        } else {
          return v;
        }
      },
      value.storage());
}

}  // namespace tavrin::codec
