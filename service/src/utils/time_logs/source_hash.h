// The hash that both writers of time-log data files store as `metadata.sourceHash`, so that
// either one skips a log whose current text the other has already parsed.
//
// Over the text's UTF-16 code units (a character above U+FFFF counts as its two surrogates):
// h = 5381, then h = h * 33 + unit in wrapping signed 32-bit arithmetic; the result is |h| as an
// unsigned 32-bit number in base 36 with lower-case digits. "" gives "45h", "abc" gives "3772q3".
#pragma once

#include <string>
#include <string_view>

namespace tavrin::time_logs {

// `text` is UTF-8; a byte that starts no valid sequence counts as U+FFFD, as a decoder that
// replaces bad input would read it.
std::string source_hash(std::string_view text);

}  // namespace tavrin::time_logs
