// Where start-up steps write their console lines: standard error in the service, a collecting
// function in tests.
#pragma once

#include <functional>
#include <string_view>

namespace tavrin::utils {

using ConsoleWrite = std::function<void(std::string_view text)>;

// Writes and flushes each text to standard error.
ConsoleWrite stderr_console();

}  // namespace tavrin::utils
