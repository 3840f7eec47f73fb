// The tools that look at the running application and its logs: `read_app_logs` (the ends of the
// app's log and of daemon.log), `screenshot_frontend` (the whole screen as a PNG image) and
// `eval_frontend`, which this build's desktop application has no endpoint for.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/desktop_tool_params.h"
#include "mcp/search_tool_params.h"
#include "mcp/tool_router.h"

namespace tavrin::mcp {

// "## <title> (last N of M lines)", "Path: <path>", an empty line and the lines; for a missing
// file or one that cannot be read, the heading, the path and a note saying which.
std::string tail_log_section(std::string_view title, const std::filesystem::path& path, std::size_t n);

// The server's log file and daemon.log beside it, each as its own section; an error result only
// when neither file exists.
ToolOutcome read_app_logs_tool(const McpToolServer& server, const ReadAppLogsParams& params);

// The program that captures the screen into a file whose path is appended to `argv`, and the
// name its failures are reported under.
struct ScreenCaptureProgram {
  std::string name = "import";
  std::vector<std::string> argv = {"import", "-silent", "-window", "root"};
};

// Refused in an unattended round. Otherwise the capture goes to a new file in a private folder
// of its own, is read back as one PNG image item, and the folder is removed. Blocking.
ToolOutcome capture_screen_tool(const ScreenCaptureProgram& program = {});
boost::asio::awaitable<ToolOutcome> screenshot_frontend(const McpToolServer& server);

// -32603 with the app's name when the desktop token is missing, else -32603 saying that nothing
// serves the evaluation endpoint. The token is never sent anywhere.
ToolOutcome eval_frontend_tool(const McpToolServer& server, const EvalFrontendParams& params);

}  // namespace tavrin::mcp
