// One line of an agent's Markdown answer as plain text, for the places that show it in a plain
// box a person edits (the troubleshooting summary): marks that would arrive there as literal
// characters are taken out, and list items keep a bullet.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::integrations::agents {

// `line` (without its line break) with its trailing white space dropped; a heading's leading
// "#" marks and the white space around them dropped; a leading "- ", "* " or "+ " (after any
// indentation) turned into "• " without the indentation; then every "**", every "__" and every
// back-quote removed, in that order. Never fails.
std::string markdown_line_to_plain(std::string_view line);

}  // namespace tavrin::integrations::agents
