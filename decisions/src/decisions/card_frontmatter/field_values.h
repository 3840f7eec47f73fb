// Values that card writers put into a card: free text as a one-line YAML scalar, and a new
// answer added under an earlier one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// A YAML double-quoted scalar, quotes included: backslashes doubled, double quotes escaped,
// line feeds written as \n, carriage returns dropped; tabs and other controls pass unchanged.
// yaml_unquote_scalar reads it back.
std::string yaml_quote_string(std::string_view text);

// The set-up card's quoting: the text in double quotes, backslashes doubled and double quotes
// escaped; line feeds and carriage returns stay as they are (a double-quoted YAML scalar may run
// over lines).
std::string setup_card_quote(std::string_view text);

// Both texts trimmed (an absent first one is empty) and joined by a blank line; when one is
// empty, the other alone.
std::string join_paragraphs(std::optional<std::string_view> first, std::string_view second);

}  // namespace tavrin::decisions
