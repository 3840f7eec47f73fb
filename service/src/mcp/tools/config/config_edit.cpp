/*
 * Runs a caller's edit inside the configuration's read-and-write and turns the result into one
 * tool answer. The edit's verdict leaves the callback through two captured locals: a text is
 * answered only once the write has succeeded, while a ToolOutcome is kept and the write stopped.
 * Two helpers vet folder names and number new source ids.
 */
#include "mcp/tools/config/config_edit.h"

#include <fmt/format.h>

#include <algorithm>

#include "mcp/tool_results.h"
#include "mcp/tool_support/tool_config.h"
#include "text/trim.h"

namespace tavrin::mcp {

ToolOutcome edit_config_for_tool(const McpToolServer& server,
                                 const std::function<ConfigEdit(models::AppConfig&)>& edit) {
  std::optional<ToolOutcome> answer_unwritten;
  std::string answer;
  auto apply = [&](models::AppConfig& config) -> std::optional<ProtocolError> {
    ConfigEdit verdict = edit(config);
    if (auto* text = std::get_if<std::string>(&verdict)) {
      answer = std::move(*text);
      return std::nullopt;
    }
    answer_unwritten = std::move(std::get<ToolOutcome>(verdict));
    // Any error stops the write; the answer above is what the caller gets.
    return internal_error("edit refused");
  };
  auto edited = update_config_for_tool(server.config_path, apply);
  // Must come before the look at `edited`: a refused edit also made `apply` return an error, whose
  // generic text would hide the real answer.
  if (answer_unwritten) return std::move(*answer_unwritten);
  if (auto* error = std::get_if<ProtocolError>(&edited)) return std::move(*error);
  return text_result(std::move(answer));
}

std::optional<std::string> folder_name_refusal(std::string_view what, std::string_view value) {
  // The explicit length 4 keeps the NUL in the set; a view made from the bare literal would end
  // before it.
  const bool usable = !text::trim(value).empty() && value != "." && value != ".." &&
                      value.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
  if (usable) return std::nullopt;
  return fmt::format(
      "The {} '{}' cannot be used as a folder name: it must not be blank, \".\" or \"..\", and must not hold "
      "\"/\", \"\\\" or \":\".",
      what, value);
}

std::string next_source_id(std::string_view prefix, const std::vector<std::string>& taken) {
  // With "icloud-1" and "icloud-3" taken, prefix "icloud" gives "icloud-2": gaps are filled first.
  for (std::size_t n = 1;; ++n) {
    std::string id = fmt::format("{}-{}", prefix, n);
    if (std::find(taken.begin(), taken.end(), id) == taken.end()) return id;
  }
}

}  // namespace tavrin::mcp
