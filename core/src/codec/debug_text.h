// Debug-quoted forms of texts as they appear inside error and log messages: `"a\"b"`,
// `Some("x")`, `None`. Quotes and backslashes get a backslash; NUL, tab, line feed and carriage
// return become \0, \t, \n, \r; other characters that cannot be printed become \u{hex}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::codec {

void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quoted(std::string_view text);
// `Some("x")` or `None`.
std::string debug_option(const std::optional<std::string>& text);

}  // namespace tavrin::codec
