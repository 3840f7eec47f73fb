/*
 * Measures text as escaped JSON without building the escaped string, one byte at a time.
 */
#include "mcp/answer_bound.h"

#include "text/utf8.h"

namespace tavrin::mcp {

std::size_t json_byte_wire_size(unsigned char c, bool valid_utf8) {
  // These must be tested before the control range below, which would count a newline as 6 bytes
  // instead of 2.
  if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return 2;
  if (c < 0x20) return 6;                  // \u00XX
  if (c >= 0x80 && !valid_utf8) return 3;  // U+FFFD
  return 1;
}

std::size_t json_string_wire_size(std::string_view text) {
  // One invalid sequence anywhere changes the count for every byte above ASCII, so validity is
  // settled once, up front.
  const bool valid = text::is_valid_utf8(text);
  std::size_t size = 0;
  for (const char c : text) size += json_byte_wire_size(static_cast<unsigned char>(c), valid);
  return size;
}

}  // namespace tavrin::mcp
