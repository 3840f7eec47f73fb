// The `daemon` command: brings the service up step by step (configuration, working folder,
// banner, shared state, HTTP API and port file, registry index, start-up migrations, the
// migration gate with entities and workers or a held start), starts the stop handlers and then
// runs the watch loop until the service stops. With `once` it only indexes, generates entities
// once and returns.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "base/error.h"
#include "daemon/run/run_options.h"

namespace tavrin::daemon {

// Must run on a worker of the service's runtime; `command` must outlive the task. Errors carry
// their context chain ("Failed to load config", "Failed to start daemon HTTP server: ...",
// "Failed to write port file").
boost::asio::awaitable<Result<>> run_daemon_command(const RunOptions& command);

// The banner printed before the shared state exists, ending with an empty line.
std::string daemon_banner(std::string_view product, bool pre_onboarding, const std::string& tavrin_path,
                          const std::optional<std::string>& identity, const std::string& registry_dir,
                          bool once);

}  // namespace tavrin::daemon
