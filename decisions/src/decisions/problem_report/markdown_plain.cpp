/*
 * Turns Markdown into plain text one line at a time. Nothing is remembered between lines, so a
 * line inside a code block is treated like any other.
 */
#include "decisions/problem_report/markdown_plain.h"

#include "text/replace.h"
#include "text/trim.h"

namespace tavrin::decisions {

std::string markdown_line_to_plain(std::string_view line) {
  line = text::trim_end(line);
  if (std::string_view lead = text::trim_start(line); lead.starts_with('#')) {
    // A line of "#" marks alone has no other character to stop at, so all of it goes.
    lead.remove_prefix(lead.find_first_not_of('#') == std::string_view::npos ? lead.size()
                                                                             : lead.find_first_not_of('#'));
    line = text::trim_start(lead);
  }
  std::string out;
  const std::string_view lead = text::trim_start(line);
  // The end is already trimmed, so "- " arrives here as "-" and stays.
  if (lead.size() >= 2 && (lead.starts_with("- ") || lead.starts_with("* ") || lead.starts_with("+ ")))
    out = "• " + std::string(lead.substr(2));
  else
    out = std::string(line);
  // The order matters: "_**_" first becomes "__", which the next call removes.
  text::replace_all(out, "**", "");
  text::replace_all(out, "__", "");
  text::replace_all(out, "`", "");
  return out;
}

std::string markdown_to_plain_lines(std::string_view text) {
  std::string out;
  for (bool first = true; !text.empty(); first = false) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!first) out += '\n';
    out += markdown_line_to_plain(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace tavrin::decisions
