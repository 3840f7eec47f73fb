/*
 * Rewrites and cleans small pieces of record text. Setting a front-matter line splits the text at
 * line feeds, swaps or adds the one line, and joins the rest back unchanged. The other two
 * functions make a value fit for a one-line log entry and bring a date to full-day form.
 */
#include "decisions/life_records/record_text.h"

#include <vector>

#include <fmt/format.h>

#include "decisions/naf_records/naf_date.h"
#include "text/trim.h"

namespace tavrin::decisions {

std::string set_frontmatter_line(std::string_view text, std::string_view key, std::string_view value) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const auto lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  const bool final_line_feed = text.ends_with('\n');
  if (final_line_feed) lines.pop_back();  // the empty piece after the last line feed

  const std::string key_line = fmt::format("{}: {}", key, value);
  const std::string key_colon = fmt::format("{}:", key);
  std::vector<std::string> out;
  out.reserve(lines.size() + 1);
  // Text whose first line is not "---" never opens, so it comes back as it was, without the key.
  bool open = !lines.empty() && text::trim(lines.front()) == "---";
  bool replaced = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (open && i > 0) {
      if (text::trim(line) == "---") {
        // A key not met by the closing "---" goes in just above it, as the last front-matter line.
        if (!replaced) out.push_back(key_line);
        open = false;
      } else if (line.starts_with(key_colon)) {
        out.push_back(key_line);
        replaced = true;
        continue;
      }
    }
    out.emplace_back(line);
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += out[i];
  }
  if (final_line_feed) joined += '\n';
  return joined;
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
      // The dash is three bytes in UTF-8; the loop's own step takes the third.
      i += 2;
    } else {
      out += c;
    }
  }
  return std::string(text::trim(out));
}

std::optional<std::string> normalize_record_date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim(*text);
  // Seven characters are taken as a month: "2026-05" becomes "2026-05-01". Longer text keeps its
  // first ten, so "2026-05-14T09:30" becomes "2026-05-14"; the parse below then decides.
  std::string date = trimmed.size() == 7 ? fmt::format("{}-01", trimmed) : std::string(trimmed.substr(0, 10));
  if (!naf_parse_date(date)) return std::nullopt;
  return date;
}

}  // namespace tavrin::decisions
