// `mcp-server`: the service's tools offered to an agent over this process's standard input and
// output. Before it serves it reports on standard error which of the platform's protected
// folders the process can list; standard output carries protocol messages only.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "mcp/tool_router.h"

namespace tavrin::cli {

struct FolderProbe {
  std::string label;
  std::filesystem::path path;
};

// The four folders probed, in order: two external drives, Voice Memos' recordings, Messages.
std::vector<FolderProbe> folder_probes(const std::optional<std::filesystem::path>& home);

// One "[FDA] <label> (<path>) — accessible, <n> entries" or "— BLOCKED: <error>" line each.
void print_folder_probes(const std::vector<FolderProbe>& probes, std::FILE* out);

// The callbacks through which tool bodies reach this process's service layers.
mcp::ToolHost service_tool_host();

// The tool server that `mcp-server` and `tool` serve: the catalogue over the paths worked out
// from the configuration, with the host's callbacks filled in.
Result<mcp::McpToolServer> build_cli_mcp_server();

boost::asio::awaitable<Result<>> run_mcp_server_command();

}  // namespace tavrin::cli
