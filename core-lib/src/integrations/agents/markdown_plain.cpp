/*
 * Turns one Markdown line into plain text in passes that feed each other: trim the end, strip
 * heading marks, swap a list mark for a bullet, then delete inline marks.
 */
#include "integrations/agents/markdown_plain.h"

#include "text/replace.h"
#include "text/trim.h"

namespace tavrin::integrations::agents {

std::string markdown_line_to_plain(std::string_view line) {
  std::string_view rest = text::trim_end(line);
  if (const std::string_view lead = text::trim_start(rest); lead.starts_with('#')) {
    const auto marks_end = lead.find_first_not_of('#');
    // substr(npos) would throw, so a line of "#" marks alone becomes an empty view.
    rest = text::trim_start(marks_end == std::string_view::npos ? std::string_view{} : lead.substr(marks_end));
  }
  std::string plain;
  if (const std::string_view lead = text::trim_start(rest);
      lead.starts_with("- ") || lead.starts_with("* ") || lead.starts_with("+ ")) {
    plain = "\u2022 ";
    plain += lead.substr(2);
  } else {
    plain = rest;
  }
  text::replace_all(plain, "**", "");
  text::replace_all(plain, "__", "");
  text::replace_all(plain, "`", "");
  return plain;
}

}  // namespace tavrin::integrations::agents
