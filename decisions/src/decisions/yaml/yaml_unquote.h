// Reading back one YAML scalar as card writers quote it (see card_quote_string); the record
// readers use it on the items of inline lists.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::decisions {

// The text trimmed; a double-quoted one loses its quotes and has YAML's escapes decoded (\",
// backslash, \n, \t, the other letters, \xNN, \uNNNN, \UNNNNNNNN); any other escape, one naming no
// character, and a backslash right before the closing quote stay as written. Single quotes are
// not removed. Never fails.
std::string yaml_unquote_scalar(std::string_view text);

}  // namespace tavrin::decisions
