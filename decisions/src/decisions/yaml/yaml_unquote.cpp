#include "decisions/yaml/yaml_unquote.h"

#include <optional>

#include "text/trim.h"
#include "text/utf8_append.h"

namespace tavrin::decisions {
namespace {

// The character of a \x, \u or \U escape of `digits` hex digits at the start of `s`; none when
// they are missing or name no character (a surrogate, past U+10FFFF).
std::optional<char32_t> hex_escape(std::string_view s, std::size_t digits) {
  if (s.size() < digits) return std::nullopt;
  char32_t c = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char h = s[i];
    const int v = h >= '0' && h <= '9'   ? h - '0'
                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                         : -1;
    if (v < 0) return std::nullopt;
    c = c * 16 + static_cast<char32_t>(v);
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
  return c;
}

// The text of a one-letter escape, or none for a letter YAML does not define.
std::optional<std::string_view> letter_escape(char c) {
  switch (c) {
    case '"':
      return "\"";
    case '\\':
      return "\\";
    case '/':
      return "/";
    case ' ':
      return " ";
    case 'n':
      return "\n";
    case 't':
      return "\t";
    case 'r':
      return "\r";
    case '0':
      return std::string_view("\0", 1);
    case 'a':
      return "\a";
    case 'b':
      return "\b";
    case 'e':
      return "\x1B";
    case 'f':
      return "\f";
    case 'v':
      return "\v";
    case 'N':
      return "\u0085";
    case '_':
      return "\u00A0";
    case 'L':
      return "\u2028";
    case 'P':
      return "\u2029";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string yaml_unquote_scalar(std::string_view text) {
  std::string_view t = text::trim(text);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::string(t);
  std::string_view inner = t.substr(1, t.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c != '\\' || i + 1 == inner.size()) {
      out += c;
      continue;
    }
    const char next = inner[i + 1];
    if (auto letter = letter_escape(next)) {
      out += *letter;
      ++i;
      continue;
    }
    const std::size_t digits = next == 'x' ? 2 : next == 'u' ? 4 : next == 'U' ? 8 : 0;
    if (auto code = digits ? hex_escape(inner.substr(i + 2), digits) : std::nullopt) {
      text::append_utf8(out, *code);
      i += 1 + digits;
      continue;
    }
    // Not an escape YAML knows: kept as written.
    out += '\\';
    out += next;
    ++i;
  }
  return out;
}

}  // namespace tavrin::decisions
