// Plain text out of a captured terminal pane, for searching it line by line (the agent
// sessions look for prompts and dialogs in it). Escape sequences are removed; cursor moves
// that separate lines become line feeds and the ones along a line become spaces, so words the
// terminal placed apart stay apart.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::decisions {

// The text without its escape sequences. Everything outside a sequence is copied unchanged
// (carriage returns, bells and bytes that are not valid UTF-8 included); an unfinished
// sequence at the end is dropped from its ESC on. Never fails; the result's room is reserved
// at the input's length, and no sequence writes more than 200 characters.
std::string strip_terminal_escapes(std::string_view text);

}  // namespace tavrin::decisions
