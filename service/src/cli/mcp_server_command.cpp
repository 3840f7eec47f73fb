/*
 * Wires the tool server to this process's own service functions and serves it over standard input
 * and output. `run_mcp_server_command` first prints the folder probes, then builds the server with
 * its host callbacks, and finally hands it to the connection until that ends. The callbacks are
 * thin adapters: they call the daemon or agent code and turn its results into the types the tools
 * expect.
 */
#include "cli/mcp_server_command.h"

#include <fmt/core.h>
#include <unistd.h>

#include <memory>
#include <system_error>

#include "daemon/bridges/app_bridge.h"
#include "daemon/discovery/discovery.h"
#include "daemon/status/build_facts.h"
#include "daemon/support/bug_report.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/tmux_program.h"
#include "mcp/build_mcp_server.h"
#include "mcp/mcp_connection.h"
#include "mcp/stdio_transport.h"
#include "utils/files/paths.h"

namespace tavrin::cli {

namespace fs = std::filesystem;

std::vector<FolderProbe> folder_probes(const std::optional<fs::path>& home) {
  // Without a home the base is empty, so the last two paths become relative, such as
  // `Library/Messages`, and are looked up from the working directory.
  const fs::path base = home.value_or(fs::path());
  return {{"Archive external drive", "/Volumes/Archive"},
          {"Space external drive", "/Volumes/Space"},
          {"Voice Memos", base / "Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings"},
          {"Messages", base / "Library/Messages"}};
}

void print_folder_probes(const std::vector<FolderProbe>& probes, std::FILE* out) {
  for (const auto& probe : probes) {
    std::error_code ec;
    // Opening the folder is the access test itself. The error code overload keeps a refused or
    // missing folder from throwing, so the remaining probes still run. An external drive that is
    // not mounted is therefore listed as BLOCKED too, with the system's message telling the cases
    // apart.
    fs::directory_iterator it(probe.path, ec);
    std::string line;
    if (ec) {
      line =
          fmt::format("[FDA] {} ({}) \u2014 BLOCKED: {}\n", probe.label, probe.path.string(), ec.message());
    } else {
      std::size_t count = 0;
      // An entry that fails to read counts as well.
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        ++count;
        if (ec) break;
      }
      line = fmt::format("[FDA] {} ({}) \u2014 accessible, {} entries\n", probe.label, probe.path.string(),
                         count);
    }
    std::fwrite(line.data(), 1, line.size(), out);
  }
  // `out` may be a buffered stream, and the lines should be visible before the caller goes on.
  std::fflush(out);
}

// Each tool family adds the hooks its bodies call here.
mcp::ToolHost service_tool_host() {
  mcp::ToolHost host;
  host.find_daemon_port = [] { return daemon::find_running_daemon_port_blocking(); };
  // The coroutine callbacks capture nothing. A lambda's captures live in the lambda object and not
  // in the coroutine frame, so a capture added here would have to outlive each suspended call.
  host.photo_daemon_port = []() -> boost::asio::awaitable<Result<std::uint16_t>> {
    auto port = co_await daemon::launch_app_for_photokit_daemon();
    if (!port) co_return fail(std::move(port.error()));
    co_return *port;
  };
  host.refresh_voice_memos = []() -> boost::asio::awaitable<mcp::VoiceMemosRefresh> {
    const daemon::VoiceMemosRescanOutcome outcome = co_await daemon::request_voice_memos_rescan();
    co_return mcp::VoiceMemosRefresh{outcome.unavailable, outcome.error, outcome.used_app, outcome.completed};
  };
  host.bug_report_payload = [](const std::string& description,
                               const std::optional<std::string>& reporter_email) -> Result<nlohmann::json> {
    auto payload = daemon::support::build_bug_report_payload_without_screenshot(description, reporter_email);
    if (!payload) return fail(std::move(payload.error()));
    return std::move(*payload);
  };
  host.app_version = [] { return daemon::app_version(); };
  host.list_round_sessions = []() -> Result<std::vector<std::string>> {
    auto sessions = integrations::agents::list_round_tmux_sessions();
    if (!sessions) return fail(std::move(sessions.error()));
    return std::move(*sessions);
  };
  // A round that signalled its end in this process is in its own list; one that told the
  // service is seen by its completion marker.
  host.round_status_line = [](std::string_view session) {
    return integrations::agents::session_status_line(session);
  };
  return host;
}

Result<mcp::McpToolServer> build_cli_mcp_server() {
  auto server = mcp::build_mcp_server();
  // The host can be filled in only on a server that was built. A failed build is returned
  // unchanged.
  if (server) server->host = service_tool_host();
  return server;
}

boost::asio::awaitable<Result<>> run_mcp_server_command() {
  print_folder_probes(folder_probes(utils::daemon_home_dir()), stderr);
  auto server = build_cli_mcp_server();
  if (!server) co_return fail(std::move(server.error()));
  // Shared with the connection, which records the client here. It is still empty after serving
  // when no initialize request arrived, and that is what the check below turns into an error.
  auto client = std::make_shared<std::optional<mcp::McpClientInfo>>();
  mcp::FdTransport stdio(STDIN_FILENO, STDOUT_FILENO);
  // The server becomes const at this point, so its host callbacks have to be set before this call.
  co_await mcp::serve_mcp_connection(std::make_shared<const mcp::McpToolServer>(std::move(*server)), stdio,
                                     client);
  if (!client->has_value())
    co_return fail("MCP server error: the input ended before the client's initialize request");
  co_return Result<>{};
}

}  // namespace tavrin::cli
