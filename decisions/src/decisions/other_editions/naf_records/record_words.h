// Small readers of the words on map record lines: sector words, the trailing "· via <slug>"
// piece, counts, and character substitution. None fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/other_editions/naf_records/map_scheme.h"

namespace tavrin::decisions {

// A sector word resolved against a scheme; `sector` is the scheme's own text (empty when
// Unknown).
struct SectorMatch {
  enum class Kind { Exact, Former, Unknown };
  Kind kind = Kind::Unknown;
  std::string_view sector;
};

// The word trimmed and lower-cased: one of the scheme's sectors (Exact), the old name of a
// former sector (Former, with its new name) or Unknown.
SectorMatch resolve_sector(const MapScheme& scheme, std::string_view word);

// The text split at its last "·": when the part after it, trimmed, is "via " and a slug of
// a-z, 0-9 and "-", (the part before, trimmed; the slug). Without a "·" the part before is
// empty. Otherwise (the whole text trimmed; none).
std::pair<std::string, std::optional<std::string>> split_via(std::string_view text);

// Every ",", "_" and space removed, then an unsigned 64-bit decimal with an optional "+"; none
// for anything else, including overflow.
std::optional<std::uint64_t> parse_count(std::string_view text);

// An unsigned 64-bit decimal with an optional "+"; none for anything else, including overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
// A signed 64-bit decimal with an optional "+" or "-"; none for anything else.
std::optional<std::int64_t> parse_signed(std::string_view text);

// The pieces of `text` between occurrences of `separator`, untrimmed; with `most`, the last
// piece keeps any further separators.
std::vector<std::string_view> split_text(std::string_view text, std::string_view separator,
                                         std::size_t most = static_cast<std::size_t>(-1));

// The "·" (U+00B7) that divides the pieces of record lines.
inline constexpr std::string_view kMiddleDot = "\u00B7";

// A trimmed line that starts with "- " or "* ".
bool is_list_item(std::string_view trimmed);

// True when the texts are equal once ASCII letters are lower-cased; other bytes compare as
// they are.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

// Every occurrence of `a` or `b` replaced by `with`.
std::string replace_chars(std::string_view text, char32_t a, char32_t b, std::string_view with);
// Every occurrence of `a`, `b` or `c` removed.
std::string remove_chars(std::string_view text, char32_t a, char32_t b, char32_t c);
// Every Unicode White_Space character removed; other bytes kept in order.
std::string strip_whitespace(std::string_view text);

}  // namespace tavrin::decisions
