#include "utils/time_logs/source_hash.h"

#include <cstdint>
#include <iterator>

namespace tavrin::time_logs {

namespace {

// Decodes one UTF-8 sequence at `i` and moves past it; invalid input gives U+FFFD for one byte.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  }
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

}  // namespace

std::string source_hash(std::string_view text) {
  std::uint32_t h = 5381;  // unsigned arithmetic wraps exactly as the signed 32-bit value does
  const auto step = [&h](std::uint32_t unit) { h = h * 33 + unit; };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {  // the common case, without the decoder
      step(c);
      ++i;
      continue;
    }
    const char32_t cp = next_code_point(text, i);
    if (cp > 0xFFFF) {
      step(0xD800 + ((cp - 0x10000) >> 10));
      step(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      step(cp);
    }
  }
  // |h| of the signed value, as unsigned: -2147483648 stays 2147483648.
  std::uint32_t magnitude = (h & 0x80000000u) != 0 ? 0u - h : h;
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = kDigits[magnitude % 36];
    magnitude /= 36;
  } while (magnitude != 0);
  return std::string(std::make_reverse_iterator(buffer + n), std::make_reverse_iterator(buffer));
}

}  // namespace tavrin::time_logs
