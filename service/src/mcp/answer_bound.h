// How large one tool answer may be. The bound counts the answer as it goes over the wire: a
// JSON-RPC line whose texts are escaped. The protocol's TypeScript client refuses any message
// over 10 MiB, so the bound stays well below that.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrin::mcp {

inline constexpr std::size_t kToolAnswerBound = std::size_t{8} << 20;
// What an answer keeps free of its bound for the response's envelope and a closing note.
inline constexpr std::size_t kToolAnswerEnvelope = std::size_t{64} << 10;
// The most bytes the content of one answer may take.
inline constexpr std::size_t kToolContentBudget = kToolAnswerBound - kToolAnswerEnvelope;

// The bytes `text` takes between the quotes of a JSON string: escapes counted, and, when it is
// not valid UTF-8, every byte above ASCII counted as the replacement character it becomes.
std::size_t json_string_wire_size(std::string_view text);

// The bytes one byte of a text takes there; `valid_utf8` says whether its whole text is.
std::size_t json_byte_wire_size(unsigned char c, bool valid_utf8);

}  // namespace tavrin::mcp
