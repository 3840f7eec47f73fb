#include "decisions/terminal_text/strip_terminal_escapes.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace tavrin::decisions {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr std::size_t kMaxForward = 200;

// Bytes taken by the character that starts at `i`: a whole well-formed UTF-8 sequence, or one
// byte when the bytes there are not one, so a stray byte counts as a character of its own.
std::size_t char_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 1;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  if (i + n > s.size()) return 1;
  const auto second = static_cast<unsigned char>(s[i + 1]);
  if (second < lo || second > hi) return 1;
  for (std::size_t k = 2; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// Columns a cursor-forward sequence moves: 1 unless the parameters are a plain decimal number
// (one leading "+" allowed) that fits 64 bits and is not 0; capped at kMaxForward.
std::size_t forward_columns(std::string_view params) {
  if (params.starts_with('+')) params.remove_prefix(1);
  if (params.empty()) return 1;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(params.data(), params.data() + params.size(), n);
  // from_chars would take a leading "-"; only digits are a number here.
  if (ec != std::errc{} || end != params.data() + params.size() || params.front() == '-') return 1;
  if (n == 0) return 1;
  return n > kMaxForward ? kMaxForward : static_cast<std::size_t>(n);
}

}  // namespace

std::string strip_terminal_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* const base = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // Everything up to the next ESC is copied as it stands; neither ESC nor any final or
    // terminator byte can occur inside a multi-byte UTF-8 character.
    const void* found = std::memchr(base + i, kEsc, size - i);
    const std::size_t esc = found ? static_cast<std::size_t>(static_cast<const char*>(found) - base) : size;
    out.append(base + i, esc - i);
    if (esc + 1 >= size) return out;  // no ESC left, or ESC as the last character
    const char kind = text[esc + 1];
    std::size_t j = esc + 2;
    if (kind == '[') {
      // Parameters run until a final character in U+0040..U+007E.
      while (j < size && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      if (j == size) return out;  // unfinished: dropped from its ESC on
      const std::string_view params = text.substr(esc + 2, j - (esc + 2));
      switch (text[j]) {
        case 'A':
        case 'B':
        case 'E':
        case 'F':
        case 'H':
        case 'd':
        case 'f':
          out.push_back('\n');
          break;
        case 'C':
          out.append(forward_columns(params), ' ');
          break;
        case 'G':
          out.push_back(' ');
          break;
        default:
          break;
      }
      i = j + 1;
    } else if (kind == ']') {
      // An operating system command ends at BEL or at ESC "\"; an ESC before anything else
      // ends nothing, and the character after it is looked at afresh.
      for (;;) {
        while (j < size && text[j] != kBel && text[j] != kEsc) ++j;
        if (j == size) return out;  // unterminated: dropped from its ESC on
        if (text[j] == kBel) {
          ++j;
          break;
        }
        if (j + 1 < size && text[j + 1] == '\\') {
          j += 2;
          break;
        }
        ++j;
      }
      i = j;
    } else if (kind >= 0x20 && kind <= 0x2F) {
      // Intermediates then one final, as in the character-set choice ESC "(" "B" that programs
      // send after colours: the whole sequence goes, or a link would gain a "B".
      while (j < size && text[j] >= 0x20 && text[j] <= 0x2F) ++j;
      if (j == size) return out;  // unfinished: dropped from its ESC on
      i = text[j] >= 0x30 && text[j] <= 0x7E ? j + 1 : j;
    } else {
      // Any other pair: the ESC and the one character after it go.
      i = esc + 1 + char_length(text, esc + 1);
    }
  }
  return out;
}

}  // namespace tavrin::decisions
