// The reading position over a parsed YAML document: follows aliases within a budget, keeps the
// path of the value being read (for error texts), and reads scalars by the typing rules.
//
// Error texts: "<path>: <message> at line L column C", the path being keys joined by "." and
// list indexes in brackets ("people[2]", "visible_life_assets[0].title"); the root has no path.
// A YamlReader borrows its document, which must outlive it. Not copyable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/yaml_document.h"
#include "codec/yaml_scalar.h"
#include "codec/yaml_value.h"

namespace tavrin::codec {

class YamlReader {
 public:
  explicit YamlReader(const YamlDocument& doc);
  YamlReader(const YamlReader&) = delete;
  YamlReader& operator=(const YamlReader&) = delete;

  const YamlDocument& document() const { return doc_; }
  // The root node, or kNoNode for a text without a document.
  std::uint32_t root() const { return doc_.has_root() ? doc_.root() : kNoNode; }

  // Follows aliases to the node they name. Every step counts against a budget proportional to
  // the document's size, so alias bombs fail with "repetition limit exceeded".
  Result<std::uint32_t> resolve(std::uint32_t id);
  const YamlNode& node(std::uint32_t id) const { return doc_.node(id); }
  std::string_view text(const YamlNode& n) const { return doc_.text(n); }

  // Nesting reached through aliases is limited like nesting in the text.
  Result<> enter(const YamlNode& n);
  void leave() { --depth_; }

  void push_key(std::string_view key) { path_.push_back({key, 0}); }
  void push_index(std::size_t index) { path_.push_back({{}, index + 1}); }
  void pop() { path_.pop_back(); }

  // An error for the value at the current path, at the node's position.
  Error error_at(const YamlNode& n, std::string_view message) const;
  // "EOF while parsing a value": a value was expected where the text has none.
  Error end_of_input() const;
  // "invalid type: <found>, expected <expected>".
  Error invalid_type(const YamlNode& n, std::string_view expected) const;
  // "invalid value: string \"<text>\", expected <expected>", for a scalar that has the right
  // kind but a refused content.
  Error invalid_text_value(const YamlNode& n, std::string_view expected) const;
  // "duplicate entry with key \"<key>\"", at the mapping `map`.
  Error duplicate_entry(const YamlNode& map, std::string_view key) const;

  // A plain, untagged scalar that reads as null: empty, ~, null, Null, NULL.
  bool is_plain_null(const YamlNode& n) const;
  // A plain empty scalar, which stands for an empty mapping or sequence.
  bool is_empty_plain(const YamlNode& n) const;

  // Scalar readers; `id` may be an alias or kNoNode.
  Result<std::string> read_text(std::uint32_t id);
  Result<bool> read_bool(std::uint32_t id);
  Result<std::int64_t> read_int(std::uint32_t id, std::int64_t min, std::int64_t max,
                                std::string_view expected);
  Result<std::uint64_t> read_uint(std::uint32_t id, std::uint64_t max, std::string_view expected);
  Result<double> read_float(std::uint32_t id, std::string_view expected);
  // The text of a scalar for an enum word; sequences and mappings fail naming `expected`.
  Result<std::string_view> read_word(std::uint32_t id, std::string_view expected);
  Result<YamlValue> read_value(std::uint32_t id);

  // Calls fn(key_text, key_node, value_id) for each entry of a mapping node (already resolved);
  // keys must be scalars. Stops at and returns the first error.
  template <class Fn>
  Result<> for_each_entry(const YamlNode& map, Fn&& fn) {
    std::uint32_t k = map.first;
    while (k != kNoNode) {
      const std::uint32_t v = node(k).next;
      auto key_id = resolve(k);
      if (!key_id) return fail(std::move(key_id.error()));
      const YamlNode& key = node(*key_id);
      if (key.kind != YamlNodeKind::scalar) return fail(invalid_type(key, "field identifier"));
      if (auto r = fn(text(key), key, v); !r) return r;
      k = node(v).next;
    }
    return {};
  }

 private:
  struct Segment {
    std::string_view key;
    std::size_t index;  // 0 for a key, else list index + 1
  };
  Result<YamlTyped> typed(std::uint32_t id, std::string_view expected, const YamlNode** where);
  std::string found_text(const YamlNode& n) const;
  std::string path_text() const;

  const YamlDocument& doc_;
  std::vector<Segment> path_;
  std::uint64_t steps_ = 0;
  std::uint64_t step_budget_;
  int depth_ = 0;
};

// The "unknown variant" text, worded as the JSON reader words it.
std::string unknown_variant_message(std::string_view word, const std::vector<std::string_view>& words);

}  // namespace tavrin::codec
