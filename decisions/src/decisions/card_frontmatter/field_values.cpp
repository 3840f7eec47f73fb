#include "decisions/card_frontmatter/field_values.h"

#include "text/trim.h"

namespace tavrin::decisions {

std::string yaml_quote_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

std::string setup_card_quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string join_paragraphs(std::optional<std::string_view> first, std::string_view second) {
  std::string_view a = first ? text::trim(*first) : std::string_view{};
  std::string_view b = text::trim(second);
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  out += "\n\n";
  out += b;
  return out;
}

}  // namespace tavrin::decisions
