// Reading back one YAML scalar as card writers quote it (see yaml_quote_string); the record
// readers use it on the items of inline lists.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::decisions {

// The text trimmed; a double-quoted one loses its quotes and has \" \\ \n \t decoded (any other
// escape, and a backslash right before the closing quote, stay as written). Single quotes are
// not removed. Never fails.
std::string yaml_unquote_scalar(std::string_view text);

}  // namespace tavrin::decisions
