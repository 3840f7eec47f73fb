/*
 * Turns free text into a one-line card value and joins two texts into paragraphs.
 * card_plain_or_quoted picks the plain or the quoted form, and card_quote_string walks the bytes,
 * asking escaped_char at each step whether a character there needs an escape.
 * card_text_needs_escape runs the same check without writing, so the two agree.
 */
#include "decisions/card_frontmatter/field_values.h"

#include <fmt/format.h>

#include "codec/yaml_scalar.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// Length of the character at `i` and its code point when card_quote_string writes it as an
// escape (a control character, a line or paragraph separator, a byte-order mark, a
// noncharacter); 0 otherwise, and for a byte that does not begin a UTF-8 character.
std::size_t escaped_char(std::string_view s, std::size_t i, char32_t& code) {
  // Reads past the end give 0, which is no continuation byte, so a character cut off by the end of
  // the text fails its tail test and returns 0.
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = b(0);
  const auto tail = [&](std::size_t k) { return (b(k) & 0xC0u) == 0x80u; };
  std::size_t length = 0;
  if (c < 0x80) {
    code = c;
    length = 1;
  } else if (c >= 0xC2 && c < 0xE0 && tail(1)) {
    code = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    length = 2;
  } else if (c >= 0xE0 && c < 0xF0 && tail(1) && tail(2)) {
    code = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    length = 3;
  } else if (c >= 0xF0 && c < 0xF5 && tail(1) && tail(2) && tail(3)) {
    code = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    length = 4;
  } else {
    return 0;
  }
  const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
  const bool separator = code == 0x2028 || code == 0x2029 || code == 0xFEFF;
  // The mask drops the lowest bit and everything above 16 bits, so it finds the last two code
  // points of a plane: 0x1FFFF & 0xFFFE is 0xFFFE.
  const bool noncharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFEu) == 0xFFFEu;
  return control || separator || noncharacter ? length : 0;
}

}  // namespace

std::string card_quote_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    char32_t code = 0;
    const std::size_t special = escaped_char(text, i, code);
    // Backslash and quote must be tested before the special == 0 branch, which would copy them
    // bare.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\r') {
      // Kept, so that the card holds the very words the person's record was made of.
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (special == 0) {
      out += c;
    } else if (code == 0x2028 || code == 0x2029) {
      out += code == 0x2028 ? "\\L" : "\\P";
    } else if (code <= 0xFF) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(code));
    } else if (code <= 0xFFFF) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(code));
    } else {
      out += fmt::format("\\U{:08X}", static_cast<unsigned>(code));
    }
    // An escaped character is skipped whole: the bytes C2 85 become \x85 in one step. Others go
    // byte by byte, since a continuation byte gives 0 and is copied as it stands.
    i += special > 1 ? special : 1;
  }
  out += '"';
  return out;
}

bool card_text_needs_escape(std::string_view text) {
  char32_t code = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (escaped_char(text, i, code)) return true;
  return false;
}

std::string card_plain_or_quoted(std::string_view text) {
  return text.empty() || codec::yaml_plain_keeps_value(text) ? std::string(text) : card_quote_string(text);
}

std::string join_paragraphs(std::optional<std::string_view> first, std::string_view second) {
  std::string_view a = first ? text::trim(*first) : std::string_view{};
  std::string_view b = text::trim(second);
  // Without these two returns a blank side would leave an empty paragraph next to the other text.
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  out += "\n\n";
  out += b;
  return out;
}

}  // namespace tavrin::decisions
