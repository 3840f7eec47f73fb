// Text of JSON lines (one value per line, as command-line tools print streams of records).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::codec {

// The values of the text's lines in order: lines end at "\n" (a "\r" before it is dropped, a
// last line without one counts); blank lines are skipped, and so are lines that do not parse,
// counted in `unreadable` when given.
std::vector<nlohmann::json> json_lines_values(std::string_view text, std::size_t* unreadable = nullptr);

}  // namespace tavrin::codec
