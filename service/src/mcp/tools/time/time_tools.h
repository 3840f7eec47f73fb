// The two read-only tools about the person's time: `parse_tslog` runs the time-log parser over
// one log file and answers a Markdown report (totals, a line per day, the entries as JSON), and
// `month_timeline` answers one month of the registry index laid out by day and hour.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/search_tool_params.h"
#include "mcp/tool_router.h"
#include "utils/time_logs/parse_result.h"

namespace tavrin::mcp {

// The IANA name the link `localtime` points at ("/usr/share/zoneinfo/Europe/Oslo" gives
// "Europe/Oslo"); none when it is no link or its target has no zoneinfo folder.
std::optional<std::string> zone_name_behind(const std::filesystem::path& localtime);

// The zone a log is read in: `given`, else the system's (behind /etc/localtime), else "UTC".
std::string time_log_zone(const std::optional<std::string>& given,
                          const std::filesystem::path& localtime = "/etc/localtime");

// The report of one parsed log named `file_path`.
std::string time_log_report(std::string_view file_path, const time_logs::TimeLogParseResult& result);

// The path guard first: the tool reads and echoes any file it is given.
ToolOutcome run_parse_tslog(const McpToolServer& server, const ParseTslogParams& params);
ToolOutcome run_month_timeline(const McpToolServer& server, const MonthTimelineParams& params);

boost::asio::awaitable<ToolOutcome> parse_tslog(const McpToolServer& server, ParseTslogParams params);
boost::asio::awaitable<ToolOutcome> month_timeline(const McpToolServer& server, MonthTimelineParams params);

}  // namespace tavrin::mcp
