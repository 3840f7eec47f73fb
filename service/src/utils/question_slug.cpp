/*
 * Makes a card's slug from the question's words and the date in a time stamp. The text is first
 * made valid UTF-8 and lowered, then walked one code point at a time: letters and digits build up
 * a word, folded letters add their ASCII spelling, and anything else ends the word. The words part
 * is therefore always ASCII, whereas the date part is copied from the stamp without checking for
 * digits.
 */
#include "utils/question_slug.h"

#include <chrono>
#include <string>
#include <vector>

#include "text/case.h"
#include "text/utf8.h"

namespace tavrin::utils {

namespace {

// Decodes the code point at `i` of valid UTF-8 and moves `i` past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The lead byte gives the length, and its low bits start the value. For "ä", bytes C3 A4, the
  // length is 2 and the value is (3 << 6) | 0x24 = 0xE4.
  const auto b0 = static_cast<unsigned char>(s[i]);
  const int len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  // The size check keeps a sequence cut off at the end from being read past the string.
  for (int k = 1; k < len && i + k < s.size(); ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

// The ASCII spelling of a lower-case letter the slug folds, or nothing.
std::string_view ascii_folding(char32_t c) {
  // Holds lower-case letters only, so the caller must lower the text first. Some letters become
  // two, such as "ß" to "ss" and "ü" to "ue".
  switch (c) {
    case U'ß':
      return "ss";
    case U'à':
    case U'á':
    case U'â':
    case U'ã':
    case U'å':
    case U'ā':
    case U'ą':
      return "a";
    case U'ä':
    case U'æ':
      return "ae";
    case U'ç':
    case U'ć':
    case U'č':
      return "c";
    case U'ď':
      return "d";
    case U'è':
    case U'é':
    case U'ê':
    case U'ë':
    case U'ē':
    case U'ę':
    case U'ě':
      return "e";
    case U'ğ':
      return "g";
    case U'ì':
    case U'í':
    case U'î':
    case U'ï':
    case U'ı':
      return "i";
    case U'ł':
      return "l";
    case U'ñ':
    case U'ń':
    case U'ň':
      return "n";
    case U'ò':
    case U'ó':
    case U'ô':
    case U'õ':
    case U'ø':
    case U'ő':
      return "o";
    case U'ö':
    case U'œ':
      return "oe";
    case U'ř':
      return "r";
    case U'ś':
    case U'ş':
    case U'š':
      return "s";
    case U'ť':
      return "t";
    case U'ù':
    case U'ú':
    case U'û':
    case U'ů':
    case U'ű':
      return "u";
    case U'ü':
      return "ue";
    case U'ý':
    case U'ÿ':
      return "y";
    case U'ź':
    case U'ż':
    case U'ž':
      return "z";
    default:
      return {};
  }
}

}  // namespace

std::string question_slug_from_text(std::string_view text, std::string_view stamp) {
  // The date is the stamp's first ten bytes, unless they would end inside a character.
  std::string date;
  // A byte of the form 10xxxxxx continues a character, so finding one at index 10 means the cut
  // would split it. The size is compared first because a stamp of exactly ten bytes has no such
  // index.
  if (stamp.size() >= 10 && (stamp.size() == 10 || (static_cast<unsigned char>(stamp[10]) & 0xC0) != 0x80))
    for (char c : stamp.substr(0, 10))
      if (c != '-') date += c;

  const auto lower = text::to_lower(text::utf8_lossy(text));
  std::vector<std::string> words;
  std::string word;
  auto end_word = [&] {
    // Skipping empty words keeps a run of separators from giving double dashes.
    if (!word.empty()) words.push_back(std::move(word));
    // A moved-from string has no promised contents, so it is cleared before reuse.
    word.clear();
  };
  for (std::size_t i = 0; i < lower.size();) {
    const char32_t c = next_code_point(lower, i);
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      word += static_cast<char>(c);
    } else if (auto folded = ascii_folding(c); !folded.empty()) {
      word += folded;
    } else {
      end_word();
    }
  }
  // The last word has no separator after it to end it.
  end_word();

  std::string words_part;
  for (std::size_t k = 0; k < words.size() && k < 6; ++k) words_part += (k ? "-" : "") + words[k];
  if (words_part.empty()) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    words_part = std::to_string(ms.count());
  }
  // Without a date the two dashes meet, as in "q--rent".
  return "q-" + date + "-" + words_part;
}

}  // namespace tavrin::utils
