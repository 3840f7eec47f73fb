// The process entry of `quobeld`: parse the command line, run the chosen command on the
// service's runtime, and turn a failure into one "Error: ..." line and exit code 1.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/cli.h"

namespace tavrin::cli {

// Returns the process exit code: 0 on success and after help or version, 2 for a command line
// that breaks the grammar. A failed command does not return: it prints its error and exits 1.
// `version` is the version text, "0.2.2 (<commit> HEAD)".
int daemon_main(int argc, char** argv, std::string_view version);

// Runs the dispatcher on the runtime; on failure writes error_line() to standard error and ends
// the process at once with exit code 1, abandoning whatever still runs.
boost::asio::awaitable<void> daemon_async_main(Cli cli);

// "Error: " and the error's messages joined by ": ", with a newline.
std::string error_line(const Error& error);

}  // namespace tavrin::cli
