// Runs a parsed command line: sets up logging for the chosen command and routes it to its body.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string_view>

#include "base/error.h"
#include "cli/cli.h"

namespace tavrin::cli {

// Runs the command once per process, on a worker of the service's runtime. Success lets the
// process exit with 0; the error goes back to the entry, which prints it. With no command,
// prints the root's short help to standard output.
// `cli` must outlive the task.
boost::asio::awaitable<Result<>> run_cli(const Cli& cli);

// The default log filter of a command: plain "warn" for `tool` and `app`, whose callers read
// machine answers and want standard error quiet; "info" for everything else.
std::string_view log_directives_for(const Cli& cli);

// The option that only the in-process transcription honours, when set: "--translate" when
// `translate`, else "--model" when `model` is not exactly "large-v3-turbo"; none otherwise.
std::optional<std::string_view> text_only_flag_in_use(bool translate, std::string_view model);

}  // namespace tavrin::cli
