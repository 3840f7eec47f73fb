// Starting a program that outlives this process: a session of its own, default signal handling.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace tavrin::platform {

// Starts `argv` (argv[0] the program's path) in a session of its own, with default signal
// handling and nothing blocked, so the program outlives this process's terminal and signals.
// It holds descriptors 0-2 only: `in`, `out` and `err` (when not -1) become its standard input,
// output and error, and every other descriptor is closed in it. The error number when it cannot
// be started: an errno rather than an Error, since posix_spawn answers one and every caller words
// the failure in its own message (and kind) around std::strerror.
std::expected<pid_t, int> spawn_in_own_session(std::vector<std::string> argv, char* const* envp, int out = -1,
                                               int err = -1, int in = -1);

// Starts `argv` (argv[0] the program's path) the same way with its standard streams on
// /dev/null and our environment, and returns without waiting; the child reaper reaps it. The
// error number when it cannot be started.
std::expected<void, int> start_detached(std::vector<std::string> argv);

}  // namespace tavrin::platform
