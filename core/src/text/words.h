// Words of UTF-8 text, split at Unicode White_Space. Bytes that are not valid UTF-8 belong to
// words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin::text {

// The words of `s` joined by single blanks, with nothing before the first or after the last.
// Stops once the result holds more than `max_chars` characters, so a result of max_chars + 1
// characters means that the whole would be longer than `max_chars`.
std::string join_words(std::string_view s, std::size_t max_chars);

}  // namespace tavrin::text
