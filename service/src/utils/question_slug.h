// The slug of a question card: "q-", the stamp's date as digits, "-", the first six words of the
// question folded to ASCII. Cards are files named by it, so the slug never holds a separator.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::utils {

// `stamp` is an RFC 3339 time stamp; a stamp shorter than ten bytes, or whose tenth byte ends
// inside a character, gives an empty date part. A text without a word gives the current time in milliseconds
// as its words part.
std::string question_slug_from_text(std::string_view text, std::string_view stamp);

}  // namespace tavrin::utils
