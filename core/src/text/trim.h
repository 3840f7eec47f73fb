// Trimming by the Unicode White_Space property (blanks, tabs, line breaks, no-break and
// ideographic spaces and the rest), on UTF-8 text. Bytes that are not valid UTF-8 are not
// white space.
//
// Machine formats (headers, command output, keys) trim by ASCII white space or by the bytes
// they name instead, whatever the locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::text {

// " \t\n\v\f\r": what isspace accepts in the "C" locale.
inline constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";

constexpr bool is_ascii_white_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_white_space(char32_t c);

// Views into `s`.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// The text trimmed; none when that is empty (a blank field counts as not given).
std::optional<std::string> non_empty_trimmed(std::string_view s);

// Views into `s` without the bytes of `chars` at the ends.
std::string_view trim_chars(std::string_view s, std::string_view chars);
std::string_view trim_chars_start(std::string_view s, std::string_view chars);
std::string_view trim_chars_end(std::string_view s, std::string_view chars);

// A line split at '\n' without the blanks and tabs at its ends nor the '\r' a CRLF file leaves at
// its end, as line-based formats (HTTP headers, /proc files) read it.
inline std::string_view trim_line_blanks(std::string_view line) {
  return trim_chars_end(trim_chars_start(line, " \t"), " \t\r");
}

// Views into `s` without ASCII white space at the ends.
inline std::string_view trim_ascii(std::string_view s) {
  return trim_chars(s, kAsciiWhiteSpace);
}
inline std::string_view trim_ascii_end(std::string_view s) {
  return trim_chars_end(s, kAsciiWhiteSpace);
}

}  // namespace tavrin::text
