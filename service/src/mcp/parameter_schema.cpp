/*
 * Joins a second record's schema into the first and completes a generated document.
 * finish_document puts the nested definitions in place before the nullable rewrite, because the
 * rewrite walks the whole tree and would otherwise miss them.
 */
#include "mcp/parameter_schema.h"

#include <algorithm>

namespace tavrin::mcp::schema_detail {
namespace {

// "null" in a type becomes "nullable": true; a lone "null" becomes "const": null. Applied to
// every object of the document, the field schemas, their items and the definitions included.
void rewrite_nullable(nlohmann::json& node) {
  if (node.is_array()) {
    for (auto& item : node) rewrite_nullable(item);
    return;
  }
  if (!node.is_object()) return;
  if (auto type = node.find("type"); type != node.end()) {
    if (*type == "null") {
      node.erase("type");
      node["nullable"] = true;
      node["const"] = nullptr;
    } else if (type->is_array() && std::find(type->begin(), type->end(), "null") != type->end()) {
      nlohmann::json kept = nlohmann::json::array();
      for (const auto& name : *type)
        if (name != "null") kept.push_back(name);
      node["nullable"] = true;
      // ["string","null"] ends as plain "string"; a list is kept only when two or more names
      // remain.
      if (kept.size() == 1)
        *type = kept[0];
      else
        *type = std::move(kept);
    }
  }
  for (auto& [key, value] : node.items()) rewrite_nullable(value);
}

}  // namespace

void merge_schema(nlohmann::json& into, const nlohmann::json& from) {
  for (const auto& [key, value] : from.items()) {
    if (key == "properties") {
      // Here the incoming schema wins on a shared property name, while the other keys keep what
      // `into` already has. A "required" list is therefore taken whole or not at all, never
      // joined.
      for (const auto& [name, property] : value.items()) into["properties"][name] = property;
    } else if (!into.contains(key)) {
      into[key] = value;
    }
  }
}

nlohmann::json finish_document(nlohmann::json schema, std::string_view title, SchemaGenerator& gen) {
  // A title set earlier is kept; "$schema" is overwritten.
  if (!schema.contains("title")) schema["title"] = std::string(title);
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  if (!gen.definitions().empty()) schema["$defs"] = gen.definitions();
  rewrite_nullable(schema);
  return schema;
}

}  // namespace tavrin::mcp::schema_detail
