#include "decisions/yaml/yaml_unquote.h"

#include "text/trim.h"

namespace tavrin::decisions {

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
    char next = inner[++i];
    switch (next) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

}  // namespace tavrin::decisions
