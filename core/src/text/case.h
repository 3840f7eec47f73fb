// Full Unicode case mapping of UTF-8 text (a character may become several: "ß" upper-cases
// to "SS", "İ" lower-cases to "i̇"), with the language-neutral rules, so the result never
// depends on the machine's locale. Final sigma is lower-cased to "ς".
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace tavrin::text {

std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// Unicode's full case folding without the Turkic mappings: the form in which texts that differ
// only in case are equal ("Straße" and "STRASSE" fold to "strasse", "ſ" and the Kelvin sign
// to "s" and "k"; "ı" stays, having no case fold of its own).
std::string fold_case(std::string_view s);
// Each character's simple upper-case mapping, one character for one ("ı" to "I", "ſ" to "S",
// "ß" stays): the upper-case table by which NTFS compares names. In both, ill-formed bytes pass
// through as they are.
std::string to_upper_simple(std::string_view s);

// 'A' to 'Z' and back only, for machine words (tags, keys, codes, file extensions) whose other
// bytes, UTF-8 included, must pass through untouched.
std::string ascii_lower(std::string_view s);
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_upper(std::string_view s);
// Whether the texts are equal once 'A' to 'Z' are lower-cased; every other byte must match.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

// Orders by the bytes of the lower-cased texts; texts that differ only in case are equal.
std::strong_ordering compare_ignoring_case(std::string_view a, std::string_view b);

// A "comes before" test for stable sorts of names where case does not matter.
struct LessIgnoringCase {
  bool operator()(std::string_view a, std::string_view b) const { return compare_ignoring_case(a, b) < 0; }
};

}  // namespace tavrin::text
