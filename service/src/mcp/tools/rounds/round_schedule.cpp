/*
 * Answers the round status and the wake-up actions without a call to the service. Status asks the
 * host for its sessions and then for a line on each. Scheduling finds the vault root, picks the
 * action and hands the root to one helper, which turns the store's result into pretty JSON and its
 * error into invalid params. Text parameters travel as views into the caller's params, which must
 * stay alive until the store call returns.
 */
#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "codec/json_text_sink.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/tool_config.h"
#include "mcp/tools/rounds/round_tools.h"
#include "services/wakeups.h"
#include "text/trim.h"
#include "time/time_zone.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoRoundHook = "this process cannot see the app's round sessions";

// Makes absent and empty the same, where text_or_none keeps them apart. Both return views into the
// argument, so neither may be given a temporary whose text is used later.
std::string_view text_or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

std::optional<std::string_view> text_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

CallToolResult pretty_answer(const char* key, nlohmann::json value) {
  nlohmann::json answer = nlohmann::json::object();
  answer[key] = std::move(value);
  return text_result(codec::dump_json(answer, codec::JsonStyle::pretty));
}

ToolOutcome add_wakeup(const fs::path& vault, const ScheduleRoundParams& params) {
  // Only an absent `at` is stopped here. An empty one goes on to create_wakeup.
  if (!params.at) return invalid_params("`at` is the local time to wake up, e.g. 2026-11-02T09:00");
  services::WakeupRequest request;
  request.at = *params.at;
  request.repeat = text_or_empty(params.repeat);
  request.cadence = text_or_empty(params.cadence);
  request.map = text_or_none(params.map);
  request.instruction = text_or_empty(params.instruction);
  request.created_by = text_or_none(params.created_by);
  // This edition names no maps, so a wake-up for a map is always refused.
  // The wake-up's id and `created_at` are local time.
  auto created = services::create_wakeup(vault, services::kOwnRound, request,
                                         timefmt::local_wall_time(timefmt::now()), {});
  if (!created) return invalid_params(created.error().to_string());
  return pretty_answer("scheduled", services::wakeup_json_value(*created));
}

ToolOutcome list_wakeups(const fs::path& vault) {
  // Starts as an array so that a vault without wake-ups answers [] and not null.
  nlohmann::json wakeups = nlohmann::json::array();
  for (const services::Wakeup& wakeup : services::load_wakeups(vault))
    wakeups.push_back(services::wakeup_json_value(wakeup));
  return pretty_answer("wakeups", std::move(wakeups));
}

ToolOutcome cancel_wakeup(const fs::path& vault, const ScheduleRoundParams& params) {
  // An `id` of only whitespace counts as missing, so the store is never asked to delete a blank
  // id.
  const std::string_view id = text::trim(text_or_empty(params.id));
  if (id.empty()) return invalid_params("`cancel` needs the wake-up's `id` (from `action: list`)");
  auto removed = services::delete_wakeup(vault, id);
  if (!removed) return invalid_params(removed.error().to_string());
  return pretty_answer("cancelled", services::wakeup_json_value(*removed));
}

}  // namespace

ToolOutcome run_round_status(const McpToolServer& server, const RoundStatusParams&) {
  const ToolHost& host = server.host;
  // Calling an empty std::function would throw, so a host without the hook gets an error answer
  // instead.
  if (!host.list_round_sessions)
    return internal_error(fmt::format("Could not list the app's rounds: {}", kNoRoundHook));
  auto sessions = host.list_round_sessions();
  if (!sessions) return internal_error("Could not list the app's rounds: " + sessions.error().to_string());
  std::vector<std::string> lines;
  // A session without a line is left out, and so is every session when the host has no line hook.
  // The count is of lines: three sessions with two lines give "2 round(s)".
  for (const std::string& session : *sessions)
    if (auto line = host.round_status_line ? host.round_status_line(session) : std::nullopt)
      lines.push_back(*line);
  if (lines.empty()) return text_result("No rounds are running in this vault.");
  return text_result(fmt::format("{} round(s) running:\n{}", lines.size(), fmt::join(lines, "\n")));
}

ToolOutcome run_schedule_round(const McpToolServer& server, const ScheduleRoundParams& params) {
  // Looked up before the action is read, so without a vault even an unknown action gets the
  // vault's error.
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  const fs::path& root = std::get<fs::path>(vault);
  // For example " cancel " selects cancel, "  " selects add, and "List" falls through to the
  // error, which quotes it trimmed.
  const std::string_view given = text::trim(text_or_empty(params.action));
  const std::string_view action = given.empty() ? std::string_view("add") : given;
  if (action == "add") return add_wakeup(root, params);
  if (action == "list") return list_wakeups(root);
  if (action == "cancel") return cancel_wakeup(root, params);
  return invalid_params(fmt::format("`action: {}` is add, list or cancel", action));
}

}  // namespace tavrin::mcp
