// Runs a program from an argv (never through a shell), waits for it and collects what it printed.
// The child holds its standard streams only: every other descriptor is closed in it.
//
// The child gets a process group of its own, so a time limit ends the child together with every
// process it started. Blocking: call it from a thread that may wait (the blocking pool).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavrin::platform {

// Where one of the child's standard streams goes.
enum class Stream { null_device, inherit, pipe };

struct ChildSpec {
  // argv[0] is the program; a name without '/' is taken from the system's program folders
  // (find_trusted_program), never from PATH.
  std::vector<std::string> argv;
  // The child's working folder; none keeps ours.
  std::optional<std::filesystem::path> working_dir;
  // Variables set (or replaced) over the inherited environment, in this order.
  std::vector<std::pair<std::string, std::string>> env;
  Stream in = Stream::null_device;
  // Written to the child's standard input when `in` is a pipe, which is then closed; the child
  // may stop reading early.
  std::string input;
  Stream out = Stream::pipe;
  Stream err = Stream::pipe;
  // When set, a child still running after more than this is killed with its whole group.
  std::optional<std::chrono::milliseconds> time_limit;
  // How often the child is polled while it runs.
  std::chrono::milliseconds poll_interval{50};
};

struct ChildResult {
  // The exit code, or none when a signal ended the child.
  std::optional<int> exit_code;
  // The signal that ended the child, 0 when it exited.
  int signal = 0;
  // Bytes written to the piped streams, unchanged (empty for streams not piped).
  std::string out;
  std::string err;
  // True when the time limit ended the child.
  bool timed_out = false;

  bool success() const { return exit_code && *exit_code == 0 && !timed_out; }
};

// Starts the child and waits for it. Fails with the operating system's error text when the
// program cannot be started (not found, working folder missing, no right to run it) or when
// polling or waiting for it fails; a child that exits non-zero or times out is not a failure.
Result<ChildResult> run_child(const ChildSpec& spec);

}  // namespace tavrin::platform
