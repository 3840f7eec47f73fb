// A generic YAML value with ordered mappings, read and written through libyaml, for merging
// frontmatter key by key. Scalars are typed by the YAML 1.2 core schema (only true/false are
// booleans); a non-string scalar keeps the text it was written with, so a merge rewrites numbers
// and dates as the note had them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::services::vault {

struct YamlNode {
  enum class Kind { null, boolean, integer, floating, string, sequence, mapping };
  Kind kind = Kind::null;
  std::string text;  // a scalar's text; for strings, the value
  bool boolean = false;
  std::int64_t integer = 0;
  double floating = 0;
  std::vector<YamlNode> items;                         // sequence
  std::vector<std::pair<YamlNode, YamlNode>> entries;  // mapping, in document order

  bool is_string() const { return kind == Kind::string; }
  bool is_number() const { return kind == Kind::integer || kind == Kind::floating; }
  double as_double() const { return kind == Kind::integer ? static_cast<double>(integer) : floating; }

  // The value of the first key equal to `key`, or null.
  const YamlNode* find(const YamlNode& key) const;

  // Value equality: mappings compare regardless of key order; scalars by kind and value.
  friend bool operator==(const YamlNode& a, const YamlNode& b);
};

// Parses one document. Aliases are expanded (with a cap on the nodes they add) and nesting is
// limited; none when the text is not YAML or goes past a limit. An empty text is null.
std::optional<YamlNode> parse_yaml(std::string_view text);

// Writes a value in block style, ending with a line feed; none when libyaml refuses it.
std::optional<std::string> write_yaml(const YamlNode& node);

}  // namespace tavrin::services::vault
