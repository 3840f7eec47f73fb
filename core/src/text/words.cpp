/*
 * Walks UTF-8 text once, character by character, either collapsing white space or collecting runs.
 * clip_words relies on join_words returning one character too many as the sign that text was left
 * over.
 */
#include "text/words.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "text/trim.h"
#include "text/truncate.h"

namespace tavrin::text {

std::string join_words(std::string_view s, std::size_t max_chars) {
  std::string joined;
  joined.reserve(std::min(s.size(), max_chars * 4 + 4));
  std::size_t chars = 0;
  bool gap = false;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < length && chars <= max_chars;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) {
      // A blank is only noted here and written when another word follows, so leading and trailing
      // white space leave no trace.
      gap = !joined.empty();
      continue;
    }
    if (gap) {
      joined += ' ';
      gap = false;
      // The blank itself can pass the limit: "abc def" with 3 stops as "abc ", four characters.
      if (++chars > max_chars) break;
    }
    joined.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    ++chars;
  }
  return joined;
}

std::string clip_words(std::string_view s, std::size_t max_chars) {
  std::string joined = join_words(s, max_chars);
  if (char_count(joined) <= max_chars) return joined;
  // One place is reserved for "…". The test for 0 keeps the unsigned subtraction from wrapping
  // round.
  std::string clipped(trim_end(first_chars(joined, max_chars == 0 ? 0 : max_chars - 1)));
  clipped += "…";
  return clipped;
}

std::vector<std::string> character_runs(std::string_view s, bool (*is_word_char)(char32_t)) {
  std::vector<std::string> runs;
  std::string run;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c >= 0 && is_word_char(static_cast<char32_t>(c))) {
      run.append(s, static_cast<std::size_t>(at), static_cast<std::size_t>(i - at));
    } else if (!run.empty()) {
      runs.push_back(std::move(run));
      // A moved-from string has unspecified content, so it is emptied before the next run.
      run.clear();
    }
  }
  if (!run.empty()) runs.push_back(std::move(run));
  return runs;
}

}  // namespace tavrin::text
