#include <fmt/format.h>
#include <fmt/ranges.h>

#include <system_error>

#include "mcp/tool_results.h"
#include "mcp/tools/app_view/app_view_tools.h"
#include "utils/files/log_tail.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

std::string tail_log_section(std::string_view title, const fs::path& path, std::size_t n) {
  auto tail = utils::read_log_tail(path, n);
  if (!tail) {
    if (tail.error().is(ErrorKind::not_found))
      return fmt::format("## {}\nPath: {}\n\n(no file at this path \u2014 not the same as an empty log)",
                         title, path.string());
    return fmt::format("## {}\nPath: {}\n\n(could not read it: {})", title, path.string(),
                       tail.error().to_string());
  }
  return fmt::format("## {} (last {} of {} lines)\nPath: {}\n\n{}", title, tail->lines.size(), tail->total,
                     path.string(), fmt::join(tail->lines, "\n"));
}

ToolOutcome read_app_logs_tool(const McpToolServer& server, const ReadAppLogsParams& params) {
  const std::size_t n = params.lines.value_or(100);
  const fs::path& app_log = server.log_path;
  const fs::path daemon_log =
      app_log.has_parent_path() ? app_log.parent_path() / "daemon.log" : fs::path("daemon.log");
  CallToolResult result = text_result(tail_log_section("App log", app_log, n) + "\n\n" +
                                      tail_log_section("Daemon log", daemon_log, n));
  std::error_code app_ec;
  std::error_code daemon_ec;
  result.is_error = !fs::exists(app_log, app_ec) && !fs::exists(daemon_log, daemon_ec);
  return result;
}

}  // namespace tavrin::mcp
