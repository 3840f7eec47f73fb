/*
 * Quotes a text for messages by walking it one UTF-8 sequence at a time. decode() moves the index
 * and returns the character, append_debug_quoted() picks an escape or copies the source bytes, and
 * the other two functions wrap it. Invalid bytes do not stop the walk: each comes out as a
 * replacement character.
 */
#include "codec/debug_text.h"

#include <cstdint>
#include <cstdio>

namespace tavrin::codec {
namespace {

// Decodes one UTF-8 sequence at `i`; an invalid byte reads as U+FFFD and advances by one.
char32_t decode(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length, and zero marks a byte that cannot lead. 0xC3 0xA9 has length 2
  // and gives (0x03 << 6) | 0x29 = 0xE9.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is used up, so in 0xC3 0x41 the "A" is still read as itself.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

// Characters that have no visible form: controls, format characters and line separators.
bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  if (c == 0xAD || c == 0x34F || c == 0x61C || c == 0x180E) return false;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E)) return false;
  if (c >= 0x2060 && c <= 0x206F) return false;
  if (c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFB)) return false;
  if (c >= 0xE0000 && c <= 0xE0FFF) return false;
  return true;
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = decode(text, i);
    switch (c) {
      case U'"':
        out.append("\\\"");
        continue;
      case U'\\':
        out.append("\\\\");
        continue;
      case U'\0':
        out.append("\\0");
        continue;
      case U'\t':
        out.append("\\t");
        continue;
      case U'\n':
        out.append("\\n");
        continue;
      case U'\r':
        out.append("\\r");
        continue;
      default:
        break;
    }
    if (!printable(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out.append(buf);
    } else if (c == 0xFFFD && (i - start) == 1) {
      // A width of one means an invalid byte, which must not be copied raw. A real U+FFFD takes
      // three bytes and goes through the branch below.
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out.push_back('"');
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

std::string debug_option(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(";
  append_debug_quoted(out, *text);
  out.push_back(')');
  return out;
}

}  // namespace tavrin::codec
