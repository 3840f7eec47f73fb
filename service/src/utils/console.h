// Where start-up steps write their console lines: standard error in the service, a collecting
// function in tests.
//
// A console write never stops the service: standard error may be closed, full (/dev/full) or a
// pipe whose reader has gone. Lines that cannot be written are dropped and counted.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tavrin::utils {

using ConsoleWrite = std::function<void(std::string_view text)>;

// Writes and flushes each text to standard error, through console_print.
ConsoleWrite stderr_console();

// Writes and flushes `text` to standard error; never throws. A failed write is counted.
void console_print(std::string_view text);

// How many console writes failed in this process.
std::uint64_t dropped_console_writes();

// Before anything opens a file: standard input, output and error, when closed, are opened on
// /dev/null, so that no file opened later takes their numbers and receives console lines.
void reopen_closed_std_streams();

// For a long-running service: a write to a pipe whose reader has gone fails with EPIPE instead
// of ending the process. Child processes start with the signal at its default again.
void ignore_broken_pipes();

}  // namespace tavrin::utils
