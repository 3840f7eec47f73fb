// A path, name or id that comes from outside (a request's body, query or path, a tool's
// arguments) is refused when it holds a NUL character, before any check or file call sees it:
// the system reads a path only up to its first NUL, so "memo.md\0.txt" would pass a check as a
// text file and then delete memo.md. Every route's body and query readers and the tools'
// argument reader run `first_nul_field` over the record they read, and the file calls of utils
// and the path guard refuse such a path as well.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/type_shapes.h"

namespace tavrin::utils {

inline bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// The refusal's wording after the field's name ("file_path: must not contain a NUL character").
inline constexpr std::string_view kNulRefusal = "must not contain a NUL character";

// Fails with ErrorKind::invalid_input, "<what> must not contain a NUL character: <the text in
// quoted debug form>", when `text` holds a NUL.
Result<void> refuse_nul(std::string_view text, std::string_view what = "Path");

// The key path ("days[0].note") of the first text in a JSON value that holds a NUL, keys
// included; `at` is the value's own path.
std::optional<std::string> first_nul_in_json(const nlohmann::json& value, const std::string& at);
std::optional<std::string> first_nul_in_json(const nlohmann::ordered_json& value, const std::string& at);

// A record whose field carries a document's bytes as they are (which may hold any character)
// names it with a free function found by argument-dependent lookup:
//   constexpr std::array<std::string_view, 1> nul_allowed_keys(const DocWriteBody&) { return {"content"}; }

namespace nul_detail {

using codec::shapes::is_optional;
using codec::shapes::is_string_map;
using codec::shapes::is_variant;
using codec::shapes::is_vector;

inline std::string member(const std::string& at, std::string_view key) {
  return at.empty() ? std::string(key) : at + "." + std::string(key);
}

template <class T>
std::optional<std::string> find(const T& value, const std::string& at);

template <class R>
struct FieldWalk {
  const R& owner;
  const std::string& at;
  std::optional<std::string> found;
  void record(std::string_view) {}
  template <class F>
  void operator()(const F& f) {
    if (found) return;
    if constexpr (requires { nul_allowed_keys(owner); }) {
      for (std::string_view allowed : nul_allowed_keys(owner))
        if (allowed == f.key) return;
    }
    found = find(*f.value, member(at, f.key));
  }
  template <class Variant>
  void tagged(std::string_view, std::string_view, Variant& alternatives) {
    if (!found) found = find(alternatives, at);
  }
};

template <class T>
std::optional<std::string> find(const T& value, const std::string& at) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (holds_nul(value)) return at;
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    if (holds_nul(value.native())) return at;
  } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
    return first_nul_in_json(value, at);
  } else if constexpr (is_optional<T>::value) {
    if (value) return find(*value, at);
  } else if constexpr (is_vector<T>::value) {
    for (std::size_t i = 0; i < value.size(); ++i)
      if (auto hit = find(value[i], at + "[" + std::to_string(i) + "]")) return hit;
  } else if constexpr (is_string_map<T>::value) {
    for (const auto& [key, item] : value) {
      if (holds_nul(key)) return member(at, "(key)");
      if (auto hit = find(item, member(at, key))) return hit;
    }
  } else if constexpr (is_variant<T>::value) {
    return std::visit([&](const auto& alternative) { return find(alternative, at); }, value);
  } else if constexpr (codec::DescribedRecord<T>) {
    FieldWalk<T> walk{value, at, std::nullopt};
    describe(walk, const_cast<T&>(value));
    return walk.found;
  }
  return std::nullopt;
}

}  // namespace nul_detail

// The key path of the first text of `record` (its fields, their elements and nested records,
// JSON values whole) that holds a NUL; none when no text does. Fields the record names in
// `nul_allowed_keys` are not looked at.
template <class T>
std::optional<std::string> first_nul_field(const T& record) {
  return nul_detail::find(record, std::string());
}

}  // namespace tavrin::utils
