/*
 * Runs the two time tools, each as a plain function that does the work and a coroutine that hands
 * it to run_blocking. A log passes through the path guard, the choice of zone, the file read and
 * the parser before its report is written, and the first step that fails ends the call. A month
 * goes from the registry index to the timeline builder and out as text. Refusals the agent can act
 * on are error results; failures to read, open or parse are internal errors. Nothing is kept from
 * one call to the next.
 */
#include "mcp/tools/time/time_tools.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "codec/json_write.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/registry_query.h"
#include "services/month_timeline/month_timeline.h"
#include "services/path_guard.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/time_logs/js_time_parser.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

std::optional<std::string> zone_name_behind(const fs::path& localtime) {
  std::error_code ec;
  // Reads the text of one link without following it, so the target need not exist and may be
  // relative. A plain file or a missing path sets ec.
  const fs::path target = fs::read_symlink(localtime, ec);
  if (ec) return std::nullopt;
  const std::string text = target.generic_string();
  constexpr std::string_view kMarker = "zoneinfo/";
  // In "/usr/share/zoneinfo/Europe/Oslo" the marker is found at 11 and is 9 long, so the name
  // starts at 20. The last marker counts if there are several.
  const auto at = text.rfind(kMarker);
  // A target that ends right after the marker has no name to give.
  if (at == std::string::npos || at + kMarker.size() >= text.size()) return std::nullopt;
  return text.substr(at + kMarker.size());
}

std::string time_log_zone(const std::optional<std::string>& given, const fs::path& localtime) {
  // Taken as given, even when empty; a bad zone name is left to the parser.
  if (given) return *given;
  return zone_name_behind(localtime).value_or("UTC");
}

std::string time_log_report(std::string_view file_path, const time_logs::TimeLogParseResult& result) {
  // Ordered by the date's text, which for YYYY-MM-DD is the calendar's order.
  std::map<std::string, std::pair<double, double>> by_day;
  for (const auto& entry : result.entries) {
    // A date seen for the first time starts at 0 for both sums.
    auto& [tracked, rounded] = by_day[entry.date];
    tracked += entry.hours;
    rounded += entry.hours_rounded;
  }
  std::vector<std::string> day_lines;
  for (const auto& [date, sums] : by_day)
    day_lines.push_back(fmt::format("  {}: {:.2f}h tracked, {:.2f}h rounded", date, sums.first, sums.second));
  const auto& meta = result.metadata;
  // The total comes from the parser's metadata, not from the day sums. A log without entries still
  // gets every heading, with blank dates, no day lines and an empty JSON list.
  return fmt::format(
      "## Parse Result: {}\n"
      "Status: {} | Entries: {} | Sessions: {} | Errors: {}\n"
      "Total hours: {:.2f} (tracked) \n"
      "Date range: {} to {}\n\n"
      "### Per-Day Summary\n{}\n\n"
      "### Entries (JSON)\n```json\n{}\n```",
      file_path, result.status, result.entries.size(), meta.session_count, result.error_count,
      meta.total_hours, meta.oldest_timestamp.value_or(""), meta.most_recent_timestamp.value_or(""),
      fmt::join(day_lines, "\n"), codec::to_json_text(result.entries, codec::JsonStyle::pretty));
}

ToolOutcome run_parse_tslog(const McpToolServer&, const ParseTslogParams& params) {
  // The configuration and the person's stamp key are never a time log.
  if (auto refusal = services::refuse_file_read(params.file_path)) return error_result(std::move(*refusal));
  const std::string zone = time_log_zone(params.timezone);
  // Regular files only, opened without blocking: a FIFO or a device never hangs the call.
  auto content = utils::file_io::read_utf8_text(params.file_path);
  if (!content)
    return internal_error(
        fmt::format("Failed to read file '{}': {}", params.file_path, content.error().to_string()));
  // A parser of its own per call: nothing of one log's parse reaches another call.
  auto parser = time_logs::js_time_parser_new();
  if (!parser) return internal_error("Failed to init parser: " + parser.error().to_string());
  auto parsed = time_logs::js_time_parser_parse(**parser, *content, zone);
  if (!parsed) return internal_error("Parse failed: " + parsed.error().to_string());
  return text_result(time_log_report(params.file_path, *parsed));
}

ToolOutcome run_month_timeline(const McpToolServer& server, const MonthTimelineParams& params) {
  auto registry = open_registry_for_tool(server.index_path);
  if (!registry) return internal_error(registry.error().to_string());
  // Trimmed, so " 2026-02 \n" is read as 2026-02.
  auto timeline = services::build_month_timeline(registry->db(), text::trim(params.month));
  // The builder's refusal, such as for "May 2026", goes back as a result the agent can read and
  // correct.
  if (!timeline) return error_result(timeline.error().to_string());
  return text_result(services::month_timeline_pretty_text(*timeline));
}

boost::asio::awaitable<ToolOutcome> parse_tslog(const McpToolServer& server, ParseTslogParams params) {
  // The lambda may capture by reference because run_blocking returns the finished outcome within
  // this statement. params is held by value in the coroutine; server is only referenced, so it
  // must outlive the awaitable.
  co_return utils::run_blocking([&] { return run_parse_tslog(server, params); });
}

boost::asio::awaitable<ToolOutcome> month_timeline(const McpToolServer& server, MonthTimelineParams params) {
  co_return utils::run_blocking([&] { return run_month_timeline(server, params); });
}

}  // namespace tavrin::mcp
