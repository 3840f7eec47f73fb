// One YAML document parsed by libyaml into a compact node tree: scalars keep their exact text,
// style, tag and position; aliases point at the node they name. Skipping a value is a jump to
// its next sibling, so unknown keys cost nothing to ignore.
//
// Parsing refuses: more than one document, nesting deeper than 128 levels ("recursion limit
// exceeded"), an alias to an unknown (or not yet complete) anchor, and libyaml's syntax errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::codec {

enum class YamlNodeKind : std::uint8_t { scalar, sequence, mapping, alias };
enum class YamlStyle : std::uint8_t { plain, single_quoted, double_quoted, literal, folded, block, flow };

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
inline constexpr int kYamlRecursionLimit = 128;

struct YamlNode {
  YamlNodeKind kind = YamlNodeKind::scalar;
  YamlStyle style = YamlStyle::plain;
  std::uint32_t line = 0;    // from 0
  std::uint32_t column = 0;  // from 0, in characters
  std::uint32_t text_begin = 0, text_size = 0;
  std::uint32_t tag_begin = 0, tag_size = 0;
  std::uint32_t first = kNoNode;  // first child; for an alias the node it names
  std::uint32_t size = 0;         // children (a mapping has key, value, key, value, ...)
  std::uint32_t next = kNoNode;   // next sibling
  // Where the node stands in the parsed text, in bytes: a scalar with its quotes or block
  // indicator, a collection from its first to its last character.
  std::uint32_t source_begin = 0, source_end = 0;
};

class YamlDocument {
 public:
  // Parses `text` (UTF-8, an optional byte-order mark) holding at most one document.
  // A text without a document gives a document without a root.
  static Result<YamlDocument> parse(std::string_view text);

  bool has_root() const { return !nodes_.empty(); }
  std::uint32_t root() const { return 0; }
  const YamlNode& node(std::uint32_t id) const { return nodes_[id]; }
  std::size_t node_count() const { return nodes_.size(); }
  std::string_view text(const YamlNode& n) const { return {arena_.data() + n.text_begin, n.text_size}; }
  std::string_view tag(const YamlNode& n) const { return {arena_.data() + n.tag_begin, n.tag_size}; }

 private:
  friend class YamlDocumentBuilder;
  std::vector<YamlNode> nodes_;
  std::string arena_;
};

// " at line L column C" (counted from 1) for a 0-based position; empty at the very start of
// the text, which carries no information.
std::string yaml_position_suffix(std::uint32_t line, std::uint32_t column);

}  // namespace tavrin::codec
