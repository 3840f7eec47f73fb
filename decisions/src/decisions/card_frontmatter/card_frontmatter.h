// The small line-based reader and writer of a card's YAML frontmatter: the block between a
// leading "---" line and the next "---" line. Most code reads one key or rewrites a few keys
// and never parses the block as YAML. Pure functions on texts; no I/O, no state.
//
// A key line is an unindented line "key: value" whose key holds only letters, numbers, "-" and
// "_". The lines after it that carry the rest of its value (an open double quote, or a "|" or
// ">" block) belong to that key; every other line is passed over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/frontmatter_split.h"

namespace tavrin::decisions {

struct SplitCard {
  std::string frontmatter;  // between the fences, with the line end before the closing one
  std::string body;         // after the closing fence's line
};

// None when the card does not begin with "---" (no byte-order mark, blank or space first) or
// has no closing line that reads "---" followed by blanks only.
std::optional<SplitCard> card_split_frontmatter(std::string_view text);

// A card rebuilt from its parts: "---\n", `frontmatter` without line feeds at its ends,
// "\n---\n", `gap`, and `body` without leading line feeds.
std::string card_assemble(std::string_view frontmatter, std::string_view gap, std::string_view body);

// The frontmatter's lines: cut at line feeds, a carriage return before one dropped; a final
// line feed adds no empty line.
std::vector<std::string_view> frontmatter_lines(std::string_view frontmatter);

// The key of a key line (a slice of `line`), or none.
std::optional<std::string_view> frontmatter_line_key(std::string_view line);

enum class ValueShape {
  SingleLine,  // the value ends on its key line
  OpenQuote,   // a double-quoted value that goes on to later lines
  Block,       // a "|" or ">" block
};
// Only meaningful for key lines.
ValueShape frontmatter_value_shape(std::string_view line);

// One top-level key found by the walk: its key line `first` and the lines up to `end` (not
// included) that carry the rest of its value.
struct KeySpan {
  std::string_view key;
  std::size_t first = 0;
  std::size_t end = 0;
};
// Every key line of `lines` in order, repeated keys included.
std::vector<KeySpan> frontmatter_key_spans(const std::vector<std::string_view>& lines);

// The value of the first `key` line (compared byte for byte): trimmed, one pair of single
// quotes removed as they stand, or one pair of double quotes removed with the escapes \" and
// then \\ decoded (nothing else). None without frontmatter, without the key, or for an empty
// value.
std::optional<std::string> card_frontmatter_value(std::string_view text, std::string_view key);
// The same over the frontmatter that `rules` find; the opening line is a fence as a whole.
std::optional<std::string> card_frontmatter_value(std::string_view text, std::string_view key,
                                                  const text::FrontmatterRules& rules);

// A card's key lines found once, for a reader that takes several keys: value(key) is
// card_frontmatter_value(text, key). Holds views of `text`, which must outlive it.
class CardFrontmatterValues {
 public:
  explicit CardFrontmatterValues(std::string_view text);
  std::optional<std::string> value(std::string_view key) const;

 private:
  std::vector<std::string_view> lines_;
  std::vector<KeySpan> spans_;
};

// The value of `key` trimmed; none when it is missing or blank.
std::optional<std::string> frontmatter_text(std::string_view text, std::string_view key);

// One update: `value` is the YAML text written after "key: ", verbatim (quote free text with
// yaml_quote_string first).
struct FieldUpdate {
  std::string key;
  std::string value;
  friend bool operator==(const FieldUpdate&, const FieldUpdate&) = default;
};

// The card with each key set, in order. A key the card has keeps its position; its whole old
// value (continuation lines too) gives way to the new line. A missing key is appended to the
// frontmatter, and a later update of the same key replaces that line. The result has LF fences
// and frontmatter, and no blank lines before the body. None when the card has no frontmatter.
std::optional<std::string> card_set_frontmatter_fields(std::string_view text,
                                                       const std::vector<FieldUpdate>& fields);
// The same over the frontmatter that `rules` find: the opening line is written back as "---",
// and a byte-order mark the rules skip is kept in front of it.
std::optional<std::string> card_set_frontmatter_fields(std::string_view text,
                                                       const std::vector<FieldUpdate>& fields,
                                                       const text::FrontmatterRules& rules);

}  // namespace tavrin::decisions
