// A YAML mapping read only where YAML 1.1 and 1.2 readers read it alike: PyYAML and the other
// 1.1 readers, ruamel.yaml under 1.2 and this codec's own reader (libyaml with 1.2 core typing).
// The text readers of cards and bills count a file only when this reads it, so that the agents'
// tools, which read it as YAML, find the values the app and the service act on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/yaml_document.h"

namespace tavrin::codec {

// A value as every reader reads it, in the terms a text reader compares.
struct YamlAlikeValue {
  enum class Kind : std::uint8_t {
    absent,  // no such key
    empty,   // a plain empty value ("key:"), which YAML reads as null
    text,    // a text every reader reads alike: quoted, a block, plain that reads as text
             // (yaml_plain_reading `text`, or a `timestamp`: the date it writes), or !!str
    number,  // a plain decimal every reader reads as the number it writes (yaml_plain_decimal)
    other,   // anything else: null (~), another number, a boolean, a list, a mapping
  };
  Kind kind = Kind::absent;
  std::string text;  // for `text` and `number`: the scalar as written
  friend bool operator==(const YamlAlikeValue&, const YamlAlikeValue&) = default;
};

class YamlAlikeMapping {
 public:
  struct Entry {
    std::string key;
    std::uint32_t value = kNoNode;
  };

  // The top-level keys in order (each once).
  const std::vector<Entry>& entries() const { return entries_; }
  YamlAlikeValue value(std::string_view key) const;
  // Whether `key` holds the same value here and in `other`, to every reader (a plain 1 and a
  // quoted "1" are not the same; the quoting style of a text does not matter). Both absent is
  // the same.
  bool same_value(std::string_view key, const YamlAlikeMapping& other) const;

 private:
  friend Result<YamlAlikeMapping> read_yaml_mapping_alike(std::string_view text);

  // Why a plain value of `text` that this codec reads as a text is read as another value, or
  // refused, by a YAML 1.1 or 1.2 reader (yaml_plain_reading is not `text`: "NO", 1_000, a date),
  // or none: what a writer of texts checks it left no such value plain. Also the parse error.
  std::optional<std::string> yaml_plain_texts_alike_problem(std::string_view text);
  const Entry* find(std::string_view key) const;
  YamlDocument document_;
  std::vector<Entry> entries_;
};

// `text` read as one mapping (no document at all reads as an empty one), or why YAML readers do
// not read it alike: it does not parse or is no mapping; a key is written twice in any mapping
// (PyYAML reads the last, ruamel.yaml refuses the file), is a list or mapping, or is plain and
// read as another value than its text by some reader; a plain value that some reader refuses
// (yaml_plain_reading `refused`); a tag other than !!str, !!seq and !!map; a tab outside quoted
// text, block text and comments (which YAML 1.1 and 1.2 readers refuse where libyaml takes it);
// NEL, U+2028 or U+2029 outside quoted text (a line break to YAML 1.1 readers, none to 1.2 ones).
// The reasons give the line, counted from 1 in `text`.
Result<YamlAlikeMapping> read_yaml_mapping_alike(std::string_view text);

// Why a plain value of `text` that this codec reads as a text is read as another value, or
// refused, by a YAML 1.1 or 1.2 reader (yaml_text_needs_quotes: "NO", 1_000, 2026-02-31), or
// none: what a writer of texts checks it left no such value plain. Also the parse error.
std::optional<std::string> yaml_plain_texts_alike_problem(std::string_view text);

}  // namespace tavrin::codec
