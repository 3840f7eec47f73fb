#include "decisions/other_editions/naf_draw/svg_text.h"

#include <unicode/utf8.h>

#include "text/number_text.h"

namespace tavrin::decisions {

std::string svg_num(double value) {
  std::string out = text::fixed_text(value, 2);
  // Only a fixed form has a point; "NaN" and "inf" have no trailing zeros to lose.
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    while (!out.empty() && out.back() == '.') out.pop_back();
  }
  if (out == "-0") return "0";
  return out;
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < size;) {
    const int32_t start = i;
    UChar32 cp = 0;
    U8_NEXT(bytes, i, size, cp);
    if (cp < 0) {
      // Bytes that are not UTF-8 would make the whole drawing unreadable as XML.
      out += "\xEF\xBF\xBD";
      continue;
    }
    if (cp >= 0x80) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    const char c = static_cast<char>(cp);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out += c;
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) break;
        out += c;
    }
  }
  return out;
}

}  // namespace tavrin::decisions
