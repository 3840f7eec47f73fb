// `install-engine codex`: installs the Codex CLI with npm of a Node.js that is good enough (the
// machine's own, else the app's own runtime, fetched when needed), into the app's runtime or its
// programs folder (client/engine_homes.h), where the app runs it from. npm's own progress shows on
// our standard streams. The command decides the process's exit status itself: 0 installed and
// found, 1 no Node.js, npm not run or Codex not found after it, 2 another engine asked for, or
// npm's own exit code.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "cli/cli.h"

namespace tavrin::cli {

// The exit status the process ends with.
boost::asio::awaitable<int> run_install_engine(const InstallEngine& cmd);

// How npm's end is named: "exit code: 243", "exit code: 0xc0000005" when the code's highest bit
// is set, "signal: 9" for a signal.
std::string npm_exit_text(std::optional<int> exit_code, int signal);

}  // namespace tavrin::cli
