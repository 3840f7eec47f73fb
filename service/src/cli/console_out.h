// Writing a command's lines to standard output or error, flushed at once so they interleave in
// order with the lines of programs the command runs on the same streams.
#pragma once

#include <cstdio>
#include <string_view>

namespace tavrin::cli {

void put(std::FILE* to, std::string_view text);

}  // namespace tavrin::cli
