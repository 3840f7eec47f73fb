// The line-based reader and writer of a card's YAML frontmatter: the block between a leading
// "---" line and the next "---" line. Most code reads one key or rewrites a few keys and never
// parses the block as YAML; every such reader and writer walks the lines by frontmatter_walk.
// Pure functions on texts; no I/O, no state.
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

// None when the card does not begin with a line that reads "---" followed by blanks only (no
// byte-order mark, blank or space first) or has no closing line that reads so.
std::optional<SplitCard> card_split_frontmatter(std::string_view text);

// A card rebuilt from its parts: "---\n", `frontmatter` without line feeds at its ends,
// "\n---\n", `gap`, and `body` without leading line feeds.
std::string card_assemble(std::string_view frontmatter, std::string_view gap, std::string_view body);

// The frontmatter's lines: cut at line feeds, a carriage return before one dropped; a final
// line feed adds no empty line.
std::vector<std::string_view> frontmatter_lines(std::string_view frontmatter);

// The key of a key line by the note rule (a slice of `line`), or none: an unindented line whose
// text before its first ":" holds only letters, numbers, "-" and "_".
std::optional<std::string_view> frontmatter_line_key(std::string_view line);

// Where a card's frontmatter lies, for its reader and every writer alike: an opening line that
// reads "---" (after a byte-order mark), up to the next line that reads "---", blanks and a
// carriage return after it aside, as YAML front-matter readers take a fence. A line that only
// begins with "---" ("----", "---: x") is no fence: another reader would read the block on past
// it. A card that one of them reads as a card, the others answer and dismiss.
inline constexpr text::FrontmatterRules kQuestionCardFrontmatter{.byte_order_mark = true,
                                                                 .crlf = true,
                                                                 .open = text::FenceLine::exact,
                                                                 .close = text::FenceLine::exact,
                                                                 .close_ends_text = true,
                                                                 .adjacent_fences = true};

// The fences card_split_frontmatter finds: no byte-order mark, an opening and a closing line
// that read "---" and blanks.
inline constexpr text::FrontmatterRules kCardFrontmatter{.byte_order_mark = false,
                                                         .open = text::FenceLine::exact,
                                                         .close_ends_text = true,
                                                         .adjacent_fences = true};

// Which lines name a key. `card`: the line begins with a key of letters, digits, "-" and "_", then
// ":" and a space, a tab or the line's end. `bill`: the key is the text before the line's first
// ":" (a bill file's own reading). `note`: frontmatter_line_key, whatever follows the ":".
enum class KeyLineRule { card, bill, note };

// One key line found by the walk: its text (no line end), its key, and the lines from it up to
// `end` (not included) that carry its value.
struct WalkedKeyLine {
  std::string_view key;
  std::string_view line;
  std::size_t first = 0;
  std::size_t end = 0;
};

// The walk, one for the readers and every writer of cards, bills and notes alike: the
// frontmatter's lines (`region` cut at line feeds, a carriage return before one dropped) are
// visited from the first. Blank lines and "#" comments are passed over. A key line is taken,
// and so is any other unindented line, together with the lines that carry the rest of its
// value: up to the line that closes an open double- or single-quoted value, the indented and
// blank lines of a "|" or ">" block, and the indented lines (and, after a bare "key:", the "- "
// items) that continue a plain value; blank lines at the end of a value are not its own. Lines
// inside a value are never key lines. Repeated keys come each time.
std::vector<WalkedKeyLine> frontmatter_walk(std::string_view region, KeyLineRule rule);

// Why the writers cannot rewrite this frontmatter exactly, or none: a quoted value never closed,
// one that closes with more text after it on its line, or a "[" or "{" value that goes on over
// lines.
std::optional<std::string> frontmatter_walk_refusal(std::string_view region, KeyLineRule rule);

// A frontmatter's key lines walked once, and the values they give: the one reader of cards and
// of the notes read key by key. Holds views of the text, which must outlive it.
//
// field(key) is the value of the first `key` line: a double-quoted value unquoted with YAML's
// escapes decoded (decisions::yaml_unquote_scalar); a value that goes on over lines (a quoted
// text folded, a block, a plain text going on) as YAML reads it; a comment after a plain or
// quoted value left out; none without such a line or when nothing follows its colon. A
// single-quoted value keeps its quotes by the card rule (the card reader shows what is written,
// and a card whose values YAML reads otherwise is not acted on); the note rule reads it as YAML
// does, the quotes removed and a doubled quote read as one.
class CardFrontmatterValues {
 public:
  // The card by kCardFrontmatter, its keys by the note rule.
  explicit CardFrontmatterValues(std::string_view text);
  // The frontmatter that `rules` find, its keys by `rule`.
  CardFrontmatterValues(std::string_view text, const text::FrontmatterRules& rules, KeyLineRule rule);
  // A frontmatter already cut from its fences.
  static CardFrontmatterValues of_region(std::string_view region, KeyLineRule rule);

  std::optional<std::string> field(std::string_view key) const;
  // field(key), none for an empty value.
  std::optional<std::string> value(std::string_view key) const;
  bool has(std::string_view key) const;
  bool found() const { return found_; }

 private:
  CardFrontmatterValues() = default;
  void walk(std::string_view region, KeyLineRule rule);

  std::vector<std::string_view> lines_;
  std::vector<WalkedKeyLine> keys_;
  KeyLineRule rule_ = KeyLineRule::note;
  bool found_ = false;
};

// CardFrontmatterValues(text).value(key): none without frontmatter, without the key, or for an
// empty value.
std::optional<std::string> card_frontmatter_value(std::string_view text, std::string_view key);

// The value of `key` trimmed; none when it is missing or blank.
std::optional<std::string> frontmatter_text(std::string_view text, std::string_view key);

// One update: `value` is the YAML text written after "key: ", verbatim (quote free text with
// card_quote_string first).
struct FieldUpdate {
  std::string key;
  std::string value;
  friend bool operator==(const FieldUpdate&, const FieldUpdate&) = default;
};

// The one writer of cards, bills and notes: the text with each field set, in order, and every
// line of each key of `removed` taken out, its layout kept: the fence lines as they stand (a
// byte-order mark too), the other lines byte for byte, their line ends, and the body with the
// blank lines before it. A key the text has is replaced on its first line, the rest of its old
// value removed, and a later line of the same key removed with its value, so that every reader
// reads the one value written; a missing one is added at the end of the frontmatter. None when
// `rules` find no frontmatter or the walk refuses it (frontmatter_walk_refusal).
std::optional<std::string> card_rewrite_keys(std::string_view text, const std::vector<FieldUpdate>& fields,
                                             const std::vector<std::string_view>& removed,
                                             const text::FrontmatterRules& rules, KeyLineRule rule);

// card_rewrite_keys of a question card: the fields set, nothing removed, by the card rule.
std::optional<std::string> card_rewrite_fields(
    std::string_view text, const std::vector<FieldUpdate>& fields,
    const text::FrontmatterRules& rules = kQuestionCardFrontmatter);

}  // namespace tavrin::decisions
