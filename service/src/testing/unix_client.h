// Test helper: a client of a unix stream socket, reached through its folder's descriptor, so a
// socket whose path is longer than a socket address holds (a deep TMPDIR) is reached too.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin::testing {

// A connection to `socket`; -1 when none can be made.
int unix_connect(const std::filesystem::path& socket);

// `text` sent on a connection of its own, and all that is read until the other side closes;
// "no connection" when none can be made.
std::string unix_exchange(const std::filesystem::path& socket, const std::string& text);

}  // namespace tavrin::testing
