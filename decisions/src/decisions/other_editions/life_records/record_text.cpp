/*
 * Builds edited copies of record text and leaves the caller's input untouched. The functions share
 * no state, and input they cannot use has a plain result: the same text back, or no date.
 */
#include "decisions/other_editions/life_records/record_text.h"

#include <vector>

#include <fmt/format.h>

#include "decisions/other_editions/naf_records/naf_date.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"

namespace tavrin::decisions {

std::string set_frontmatter_line(std::string_view text, std::string_view key, std::string_view value) {
  auto span = text::find_frontmatter(text, text::kHandEditedFrontmatter);
  if (!span) return std::string(text);
  const std::string key_line = fmt::format("{}: {}", key, value);
  // The colon is part of the match, so setting "sector" leaves a "sectors:" line alone.
  const std::string key_colon = fmt::format("{}:", key);
  std::string out(text.substr(0, span->frontmatter_begin));
  bool replaced = false;
  std::string_view block = text.substr(span->frontmatter_begin, span->close - span->frontmatter_begin);
  while (!block.empty()) {
    const auto lf = block.find('\n');
    // The line still carries any carriage return, so replacing a CR LF line leaves it ending in a
    // bare line feed.
    const std::string_view line = block.substr(0, lf);
    if (line.starts_with(key_colon)) {
      out += key_line;
      replaced = true;
    } else {
      out += line;
    }
    if (lf == std::string_view::npos) break;
    out += '\n';
    block.remove_prefix(lf + 1);
  }
  // An unclosed block gains no line: there is no closing fence to put it before.
  if (span->close < text.size() && !replaced) out.append(key_line).append("\n");
  out += text.substr(span->close);
  return out;
}

std::string log_safe_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (text.substr(i).starts_with("\u2014")) {
      out += '-';
      // The dash is three bytes in UTF-8: two are skipped here and the third by the loop's own
      // step.
      i += 2;
    } else {
      out += c;
    }
  }
  // Trimming comes last because line breaks at either end have only now become spaces.
  return std::string(text::trim(out));
}

std::optional<std::string> normalize_record_date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim(*text);
  // Seven characters are taken as a month, so "2024-13" becomes "2024-13-01" and is left to the
  // parser below to refuse.
  std::string date = trimmed.size() == 7 ? fmt::format("{}-01", trimmed) : std::string(trimmed.substr(0, 10));
  if (!naf_parse_date(date)) return std::nullopt;
  return date;
}

}  // namespace tavrin::decisions
