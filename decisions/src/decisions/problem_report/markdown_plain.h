// An agent's Markdown answer as plain lines for the support log and the troubleshooting summary:
// heading marks dropped, bullets drawn as "• ", bold and code marks removed.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::decisions {

// One line (without its line ending) as plain text.
std::string markdown_line_to_plain(std::string_view line);

// The lines of `text` (ended by a line feed, a carriage return before it belonging to the
// ending; no empty last line after a final ending), each as plain text, joined by single line
// feeds with none after the last; an empty text stays empty.
std::string markdown_to_plain_lines(std::string_view text);

}  // namespace tavrin::decisions
