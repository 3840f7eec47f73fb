/*
 * Decodes %XX escapes in one left-to-right pass, after which percent_decode repairs the resulting
 * bytes as UTF-8.
 */
#include "text/percent_decode.h"

#include "text/utf8.h"

namespace tavrin::text {
namespace {
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode_bytes(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2B" gives 2 * 16 + 11 = 43, a '+'. Output is not scanned again, so that plus survives
        // even with plus_as_space.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plus_as_space && c == '+') ? ' ' : c;
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  // Repair has to follow decoding, because one character may span several escapes, as in "%C3%A9".
  return utf8_lossy(percent_decode_bytes(text, false));
}

}  // namespace tavrin::text
