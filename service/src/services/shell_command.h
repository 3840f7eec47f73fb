// Runs one outside command in a folder and hands back its exit status and both outputs unchanged.
//
// The command is an argv run directly, never a command line given to a shell, so nothing in its
// arguments is interpreted. Blocking: it holds its thread for the child's whole life, so run it
// on the blocking pool.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::services {

struct ShellCommandRequest {
  std::vector<std::string> argv;  // the program (looked up on PATH) and its arguments
  std::filesystem::path working_dir;
  // When set, the child and everything it started are ended after this long.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ShellCommandOutput {
  int exit_status = 0;  // the exit code; 128 + the signal number when a signal ended it
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// Fails with the operating system's error when the program cannot be started (not found, working
// folder missing) or waited for, and with "{program} took longer than {n}s and was stopped" when
// the time limit ended it. A non-zero exit status is not a failure.
Result<ShellCommandOutput> run_shell_command_blocking(ShellCommandRequest request);

}  // namespace tavrin::services
