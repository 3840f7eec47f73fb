/*
 * Reads the words and numbers found in map records and rewrites text character by character. The
 * rewriting functions walk UTF-8 through each_char and copy ill-formed bytes unchanged. The number
 * readers share read_digits, which refuses a value above its limit instead of wrapping;
 * parse_count drops separators first and then goes through parse_unsigned. Nothing here reports a
 * problem: input that can't be read shows as an empty optional or a default match.
 */
#include "decisions/other_editions/naf_records/record_words.h"

#include <algorithm>

#include <unicode/utf8.h>

#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// Calls keep(bytes, c) for each character of `text`; an ill-formed byte sequence comes as
// c = -1 with its bytes, so nothing is lost.
template <class Keep>
void each_char(std::string_view text, Keep keep) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  // Offsets are 32-bit, so the text must be shorter than 2^31 bytes.
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    // Moves `i` past at least one byte, even on ill-formed input, so the loop ends and `at` to `i`
    // spans exactly the bytes read.
    U8_NEXT(p, i, length, c);
    keep(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)), c);
  }
}

// Accepts lower-case ASCII letters, digits and hyphens, with a hyphen allowed in any place; `Ana`
// is refused.
bool is_slug(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

SectorMatch resolve_sector(const MapScheme& scheme, std::string_view word) {
  // Only the word is trimmed and lower-cased, so names in the scheme must already be lower case to
  // match.
  const std::string key = text::to_lower(text::trim(word));
  for (std::string_view s : scheme.sectors)
    if (s == key) return {SectorMatch::Kind::Exact, s};
  // Current names were tried first, so a word that is both a current and a former name counts as
  // exact. A former name yields its new one.
  for (const FormerSector& f : scheme.former_sectors)
    if (f.old_name == key) return {SectorMatch::Kind::Former, f.new_name};
  return {};
}

std::pair<std::string, std::optional<std::string>> split_via(std::string_view text) {
  // Only what follows the last separator can name the slug. With no separator the whole text is
  // tried, so `via ana` gives an empty text and `ana`, while `via Ana` fails is_slug and comes
  // back whole without a slug.
  const std::size_t dot = text.rfind(kMiddleDot);
  const std::string_view left =
      dot == std::string_view::npos ? std::string_view() : text::trim(text.substr(0, dot));
  const std::string_view right = dot == std::string_view::npos ? text : text.substr(dot + kMiddleDot.size());
  const std::string_view piece = text::trim(right);
  if (piece.starts_with("via ")) {
    const std::string_view slug = text::trim(piece.substr(4));
    if (is_slug(slug)) return {std::string(left), std::string(slug)};
  }
  return {std::string(text::trim(text)), std::nullopt};
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
  // Separators are dropped wherever they stand, so `12,500` and `1_25 00` both read as 12500; text
  // made only of separators becomes empty and gives none.
  return parse_unsigned(remove_chars(text, U',', U'_', U' '));
}

namespace {

// Digits only, at most `limit`.
std::optional<std::uint64_t> read_digits(std::string_view s, std::uint64_t limit) {
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests n * 10 + d > limit without computing it, as that could overflow. With a limit of 127
    // and n = 12, d = 7 passes (120 / 10 = 12) and d = 8 is refused (119 / 10 = 11). The limit
    // must be at least 9, or `limit - d` could wrap.
    if (n > (limit - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // Takes one plus sign only; `++5` and `-5` then fail on the remaining sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  return read_digits(text, UINT64_MAX);
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  constexpr std::uint64_t kMax = INT64_MAX;
  // The negative range reaches one further than the positive, so INT64_MIN can be read.
  const auto n = read_digits(text, negative ? kMax + 1 : kMax);
  if (!n) return std::nullopt;
  // Negated while still unsigned, because 2^63 has no positive int64_t; 0 - 2^63 wraps to 2^63,
  // which converts to INT64_MIN.
  return negative ? static_cast<std::int64_t>(0 - *n) : static_cast<std::int64_t>(*n);
}

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  return text::ascii_equal_ignoring_case(a, b);
}

std::vector<std::string_view> split_text(std::string_view text, std::string_view separator,
                                         std::size_t most) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Leaves room for the rest, which is added after the loop: with `most` 2, `a,b,c` gives `a` and
  // `b,c`. The separator must not be empty, or `start` would never move.
  while (out.size() + 1 < most) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    out.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  // Added even when empty, so the result has at least one piece and a trailing separator yields an
  // empty last one.
  out.push_back(text.substr(start));
  return out;
}

bool is_list_item(std::string_view trimmed) {
  return trimmed.starts_with("- ") || trimmed.starts_with("* ");
}

std::string replace_chars(std::string_view text, char32_t a, char32_t b, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  each_char(text, [&](std::string_view bytes, UChar32 c) {
    // The sign is tested before the cast, since -1 would turn into a large char32_t that a
    // caller's character could equal.
    if (c >= 0 && (static_cast<char32_t>(c) == a || static_cast<char32_t>(c) == b)) {
      out += with;
    } else {
      out += bytes;
    }
  });
  return out;
}

std::string remove_chars(std::string_view text, char32_t a, char32_t b, char32_t c) {
  std::string out;
  out.reserve(text.size());
  each_char(text, [&](std::string_view bytes, UChar32 ch) {
    const auto u = static_cast<char32_t>(ch);
    if (ch < 0 || (u != a && u != b && u != c)) out += bytes;
  });
  return out;
}

std::string strip_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  each_char(text, [&](std::string_view bytes, UChar32 c) {
    if (c < 0 || !text::is_white_space(static_cast<char32_t>(c))) out += bytes;
  });
  return out;
}

}  // namespace tavrin::decisions
