// ASCII-only letter tests for locale tags and country codes, which are ASCII by definition (their
// case changes are text::ascii_lower and text::ascii_upper).
#pragma once

#include <string_view>

namespace tavrin::decisions::i18n_ascii {

inline bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool all_letters(std::string_view s) {
  for (char c : s)
    if (!is_letter(c)) return false;
  return true;
}

}  // namespace tavrin::decisions::i18n_ascii
