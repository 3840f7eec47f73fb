// ASCII-only case changes and letter tests for locale tags and country codes, which are ASCII
// by definition; other bytes pass through untouched.
#pragma once

#include <string>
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

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace tavrin::decisions::i18n_ascii
