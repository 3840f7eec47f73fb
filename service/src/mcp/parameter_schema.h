// JSON Schema documents of the tools' parameter records, generated from the same record
// descriptions (codec/describe.h) the reader uses. A field's kind comes from its member type:
//
//   std::string            "string"
//   bool                   "boolean"
//   std::uint32_t          "integer", "format": "uint32", "minimum": 0
//   codec::Usize           "integer", "format": "uint", "minimum": 0
//   std::int64_t           "integer", "format": "int64"
//   double                 "number", "format": "double"
//   std::vector<T>         "array" with T's schema as "items"; a record T is referenced as
//                          {"$ref": "#/$defs/<Name>"} and written once under "$defs"
//   nlohmann::json         no "type": any value
//
// An optional member is published with its kind's type and "nullable": true; a field with a
// declared default (`.or_default()`) gets "default" (null for an optional, [] for a list); a
// `.doc("…")` becomes "description"; fields neither optional nor defaulted are "required", in
// declaration order. A record's own `record_doc` becomes its "description". Nothing else: no
// "additionalProperties", "enum" or limits. Every object's keys come out in byte order.
//
// A record whose arguments carry a second record's fields on the same level declares
//   nlohmann::json merged_schema(const R&, SchemaGenerator&);
// (found by argument-dependent lookup): that schema's "properties" join R's, and its other keys
// are taken only where R's schema has none (so its description becomes R's).
//
// A type with a schema of its own specialises SchemaKind<T> with
//   static nlohmann::json schema(SchemaGenerator&);
//
// Include from .cpp files only (it brings in the JSON library).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/describe.h"
#include "codec/type_shapes.h"
#include "codec/usize.h"

namespace tavrin::mcp {

// Collects the definitions of nested records while one document is generated.
class SchemaGenerator {
 public:
  nlohmann::json& definitions() { return definitions_; }
  bool defines(std::string_view name) const { return definitions_.contains(name); }

 private:
  nlohmann::json definitions_ = nlohmann::json::object();
};

template <class T>
struct SchemaKind;

template <class R>
nlohmann::json parameter_schema(SchemaGenerator& gen);

namespace schema_detail {

using codec::shapes::is_optional;
using codec::shapes::is_vector;

template <class R>
concept HasRecordDoc = requires(const R& r) {
  { record_doc(r) } -> std::convertible_to<std::string_view>;
};

template <class R>
concept HasMergedSchema = requires(const R& r, SchemaGenerator& gen) {
  { merged_schema(r, gen) } -> std::same_as<nlohmann::json>;
};

void merge_schema(nlohmann::json& into, const nlohmann::json& from);

// The finished document: "title", "$schema", "$defs", then the nullable rewrite.
nlohmann::json finish_document(nlohmann::json schema, std::string_view title, SchemaGenerator& gen);

template <class R>
nlohmann::json record_reference(SchemaGenerator& gen) {
  const std::string name(codec::probe_record<R>().name);
  if (!gen.defines(name)) {
    gen.definitions()[name] = nlohmann::json::object();  // reserved first, so a record that holds itself ends
    gen.definitions()[name] = parameter_schema<R>(gen);
  }
  return {{"$ref", "#/$defs/" + name}};
}

template <class T>
nlohmann::json kind_schema(SchemaGenerator& gen) {
  if constexpr (requires { SchemaKind<T>::schema(gen); }) {
    return SchemaKind<T>::schema(gen);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {{"type", "string"}};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {{"type", "boolean"}};
  } else if constexpr (std::is_same_v<T, codec::Usize>) {
    return {{"type", "integer"}, {"format", "uint"}, {"minimum", 0}};
  } else if constexpr (std::is_integral_v<T>) {
    const std::string bits = std::to_string(sizeof(T) * 8);
    if constexpr (std::is_unsigned_v<T>)
      return {{"type", "integer"}, {"format", "uint" + bits}, {"minimum", 0}};
    else
      return {{"type", "integer"}, {"format", "int" + bits}};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {{"type", "number"}, {"format", sizeof(T) == 4 ? "float" : "double"}};
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return nlohmann::json::object();
  } else if constexpr (is_optional<T>::value) {
    nlohmann::json inner = kind_schema<typename T::value_type>(gen);
    if (auto type = inner.find("type"); type != inner.end() && type->is_string()) *type = {*type, "null"};
    return inner;
  } else if constexpr (is_vector<T>::value) {
    using Item = typename T::value_type;
    if constexpr (codec::DescribedRecord<Item>)
      return {{"type", "array"}, {"items", record_reference<Item>(gen)}};
    else
      return {{"type", "array"}, {"items", kind_schema<Item>(gen)}};
  } else {
    static_assert(sizeof(T) == 0, "no schema kind for this member type");
  }
}

template <class T, class F>
nlohmann::json default_json(const F& field) {
  if constexpr (is_optional<T>::value) {
    return nullptr;
  } else if constexpr (is_vector<T>::value) {
    return nlohmann::json::array();
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return field.absent_value();
  } else {
    return nullptr;
  }
}

struct FieldSchemas {
  SchemaGenerator& gen;
  nlohmann::json& schema;
  void record(std::string_view) {}
  template <class Variant>
  void tagged(std::string_view, std::string_view, Variant&) {
    static_assert(sizeof(Variant) == 0, "tagged records have no parameter schema");
  }
  template <class F>
  void operator()(const F& field) {
    using T = typename F::value_type;
    nlohmann::json property = kind_schema<T>(gen);
    if (!field.doc_text.empty()) property["description"] = std::string(field.doc_text);
    if constexpr (!std::is_same_v<typename F::default_policy, codec::NoDefault>)
      property["default"] = default_json<T>(field);
    schema["properties"][std::string(field.key)] = std::move(property);
    if (!F::may_be_absent()) schema["required"].push_back(std::string(field.key));
  }
};

}  // namespace schema_detail

// The schema object of record R; nested records go into the generator's definitions.
template <class R>
nlohmann::json parameter_schema(SchemaGenerator& gen) {
  nlohmann::json schema = {{"type", "object"}};
  R scratch{};
  schema_detail::FieldSchemas visit{gen, schema};
  describe(visit, scratch);
  if constexpr (schema_detail::HasRecordDoc<R>) schema["description"] = std::string(record_doc(scratch));
  if constexpr (schema_detail::HasMergedSchema<R>)
    schema_detail::merge_schema(schema, merged_schema(scratch, gen));
  return schema;
}

// R's published document, generated once and read-only afterwards.
template <class R>
const nlohmann::json& tool_input_schema() {
  static const nlohmann::json document = [] {
    SchemaGenerator gen;
    nlohmann::json schema = parameter_schema<R>(gen);
    return schema_detail::finish_document(std::move(schema), codec::probe_record<R>().name, gen);
  }();
  return document;
}

}  // namespace tavrin::mcp
