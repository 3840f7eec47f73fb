// The command-line grammar of `quobeld` (root command "quobel"): reads the process arguments
// into `Cli`, or says what to print and with which exit code when parsing stops instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace tavrin::cli {

struct ParseOutcome {
  // Set when there is a command line to run; absent when parsing stopped.
  std::optional<Cli> cli;
  // When parsing stopped: 0 after help or version (text in `out`), 2 for a command line that
  // breaks the grammar (message and usage hint in `err`).
  int exit_code = 0;
  std::string out;
  std::string err;
};

// `args[0]` is the program as started; its file name names the executable in usage lines.
// `version` is the version text, "0.2.2 (<commit> HEAD)"; `-V` prints "quobel <version>".
ParseOutcome parse_command_line(const std::vector<std::string>& args, std::string_view version);

// The root's short help (what `-h` prints), for a command line that names no subcommand.
std::string root_short_help(std::string_view program);

}  // namespace tavrin::cli
