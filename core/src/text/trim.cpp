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
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) return s.substr(static_cast<std::size_t>(at));
  }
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

}  // namespace tavrin::text
