// Words of UTF-8 text: split at Unicode White_Space (bytes that are not valid UTF-8 belong to
// words), or taken as runs of chosen characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::text {

// The words of `s` joined by single blanks, with nothing before the first or after the last.
// Stops once the result holds more than `max_chars` characters, so a result of max_chars + 1
// characters means that the whole would be longer than `max_chars`.
std::string join_words(std::string_view s, std::size_t max_chars);

// The words of `s` joined by single blanks; when that is longer than `max_chars` characters, its
// first `max_chars` - 1 characters, the blanks at their end dropped, and "…": one line of a
// longer text, as a list of recent steps shows it.
std::string clip_words(std::string_view s, std::size_t max_chars);

// The maximal runs of characters for which `is_word_char` holds, in text order; every other
// character separates runs and empty runs are dropped. Invalid UTF-8 separates too.
std::vector<std::string> character_runs(std::string_view s, bool (*is_word_char)(char32_t));

}  // namespace tavrin::text
