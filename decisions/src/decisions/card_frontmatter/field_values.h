// Values that card writers put into a card: free text as a one-line YAML scalar, and a new
// answer added under an earlier one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// A one-line double-quoted value, which the card reader and any YAML reader read back as the
// same text: backslashes and quotes escaped, line feeds, carriage returns and tabs written as
// \n, \r and \t, every other control character (C0, DEL, C1), the line and paragraph
// separators, the byte-order mark and the noncharacters as YAML escapes (\x1B, \u2028, \uFFFE,
// \U0001FFFE). The one quoting of every card, bill and note writer; yaml_unquote_scalar reads it
// back.
std::string card_quote_string(std::string_view text);
// Whether card_quote_string escapes a character of `text` other than a backslash or a quote.
bool card_text_needs_escape(std::string_view text);

// `text` as it stands where every YAML reader reads it as that very text
// (codec::yaml_plain_keeps_value) or it is empty (written as nothing after the key); else
// card_quote_string. The one rule of when a card value may be written plain.
std::string card_plain_or_quoted(std::string_view text);

// Both texts trimmed (an absent first one is empty) and joined by a blank line; when one is
// empty, the other alone.
std::string join_paragraphs(std::optional<std::string_view> first, std::string_view second);

}  // namespace tavrin::decisions
