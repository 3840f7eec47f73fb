/*
 * Trims by moving the ends of a view, without copying; only non_empty_trimmed builds a new string.
 * The Unicode functions decode one character at a time from the end being trimmed, while the
 * trim_chars family compares single bytes.
 */
#include "text/trim.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tavrin::text {

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_start(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    // U8_NEXT has already moved i past this character, so the cut uses the offset saved before
    // decoding. A negative c marks ill-formed bytes, which end the trimming.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) return s.substr(static_cast<std::size_t>(at));
  }
  // An empty view at the end of s, still pointing into the caller's text.
  return s.substr(s.size());
}

std::string_view trim_end(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = static_cast<int32_t>(s.size());
  while (i > 0) {
    const int32_t end = i;
    UChar32 c;
    U8_PREV(p, 0, i, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) return s.substr(0, static_cast<std::size_t>(end));
  }
  return s.substr(0, 0);
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

std::optional<std::string> non_empty_trimmed(std::string_view s) {
  const std::string_view t = trim(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string_view trim_chars_start(std::string_view s, std::string_view chars) {
  const auto first = s.find_first_not_of(chars);
  return first == std::string_view::npos ? s.substr(s.size()) : s.substr(first);
}

std::string_view trim_chars_end(std::string_view s, std::string_view chars) {
  const auto last = s.find_last_not_of(chars);
  // last is the index of a kept byte, hence the + 1 to turn it into a length.
  return last == std::string_view::npos ? s.substr(0, 0) : s.substr(0, last + 1);
}

std::string_view trim_chars(std::string_view s, std::string_view chars) {
  return trim_chars_end(trim_chars_start(s, chars), chars);
}

}  // namespace tavrin::text
