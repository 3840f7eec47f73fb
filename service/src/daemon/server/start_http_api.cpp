/*
 * Chooses the port for the HTTP API by trying serve_http_api on one candidate after another and
 * returning the first that binds. A failed early candidate is logged and passed over; only the
 * last attempt's error reaches the caller.
 */
#include "daemon/server/start_http_api.h"

#include <fmt/core.h>

#include <cstdio>

#include "base/log.h"
#include "utils/console.h"
#include "utils/files/service_folders.h"

namespace tavrin::daemon::server {
namespace {
constexpr std::string_view kLog = "tavrin::daemon::server::start_http_api";
}

// g++ 12 warns falsely (-Warray-bounds) about the string move inside context() here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
Result<ServedApi> start_http_api(boost::asio::io_context& io, std::shared_ptr<DaemonState> state,
                                 std::uint16_t port_option, ServerOptions options,
                                 std::optional<std::uint16_t> earlier_port) {
  const bool edition_port = port_option == 0 && !utils::service_folders().config_dir_overridden();
  // Skips the earlier port when the branch below tries that same port anyway: with earlier_port
  // 21440 and no config folder set, it would otherwise be tried twice.
  if (port_option == 0 && earlier_port && !(edition_port && *earlier_port == kDefaultServicePort)) {
    // state and options are copied here, since a later attempt may need them; only a final attempt
    // moves them.
    auto earlier = serve_http_api(io, state, *earlier_port, options);
    if (earlier) return earlier;
    TV_WARN(kLog,
            "Daemon HTTP bind on port {}, the earlier run's, failed ({}); sessions it left running "
            "do not reach this run's API",
            *earlier_port, earlier.error().to_string());
  }
  if (edition_port) {
    auto first = serve_http_api(io, state, kDefaultServicePort, options);
    if (first) return first;
    std::string why = first.error().to_string();
    TV_WARN(kLog, "Daemon HTTP bind on port {} failed ({}). Retrying with OS-assigned port.",
            kDefaultServicePort, why);
    utils::console_print(fmt::format("warning: port {} busy ({}); retrying with OS-assigned port\n",
                                     kDefaultServicePort, why));
    auto second = serve_http_api(io, std::move(state), 0, std::move(options));
    if (!second)
      return fail(std::move(second.error()).context("Failed to start daemon HTTP server (fallback)"));
    return second;
  }
  // Reached with a port asked for, or with 0 when the config folder is overridden; the system then
  // picks.
  auto served = serve_http_api(io, std::move(state), port_option, std::move(options));
  if (!served) return fail(served.error().flattened("Failed to start daemon HTTP server"));
  return served;
}
#pragma GCC diagnostic pop

}  // namespace tavrin::daemon::server
