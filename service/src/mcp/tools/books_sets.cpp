#include "mcp/tools/books_sets.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "decisions/money_round/books_folders.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/tool_config.h"
#include "services/period_close/books_sets.h"
#include "text/trim.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;
namespace pc = services::period_close;

ToolOutcome run_list_sets(const McpToolServer& server) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  // A value tree, so every object's keys come out in byte order, the set entries' too.
  const nlohmann::json listing = {
      {"file", "Notes/money/sets"},
      {"kind", "money"},
      {"sets", codec::to_json_value(pc::list_books_set_names(std::get<fs::path>(vault), true))},
      {"unnamed_set", decisions::books_set_root(true, std::nullopt)},
      {"unnamed_set_stays", true},
  };
  return text_result(codec::dump_json(listing, codec::JsonStyle::pretty));
}

ToolOutcome run_create_set(const McpToolServer& server, const CreateSetParams& params) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  const fs::path& root = std::get<fs::path>(vault);
  // The money layout keeps no recipient and promotes nothing: the household stays as it is.
  auto file = pc::create_books_set_folder(root, true, params.name, std::nullopt, params.prose);
  if (!file) return invalid_params(file.error().to_string());
  const fs::path work = pc::join_vault_relative(root, decisions::books_set_root(true, file->stem().string()));
  return text_result(fmt::format("created {}; its work goes in {}", file->string(), work.string()));
}

ToolOutcome run_period_close_list_books(const McpToolServer& server) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  return text_result(codec::to_json_text(pc::list_books_set_names(std::get<fs::path>(vault), false),
                                         codec::JsonStyle::pretty));
}

ToolOutcome run_period_close_create_books(const McpToolServer& server,
                                          const PeriodCloseCreateBooksParams& params) {
  auto vault = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&vault)) return std::move(*error);
  const fs::path& root = std::get<fs::path>(vault);
  std::vector<std::string> report;
  const std::string_view promote_as =
      params.promote_existing_as ? text::trim(*params.promote_existing_as) : "";
  if (!promote_as.empty()) {
    auto promoted = pc::promote_existing_books(root, promote_as);
    if (!promoted) return internal_error("promote: " + promoted.error().to_string());
    // Nothing to promote once the vault has named books.
    if (*promoted) {
      report.push_back(fmt::format("promoted the existing books to {}", (*promoted)->file.string()));
      if (const auto& moved = (*promoted)->moved; !moved.empty())
        report.push_back(
            fmt::format("moved {} existing period(s) under it: {}", moved.size(), fmt::join(moved, ", ")));
    }
  }
  // A promotion done above stays done when the new set is refused.
  auto file = pc::create_books_set_folder(root, false, params.name, params.recipient, params.prose);
  if (!file) return invalid_params(file.error().to_string());
  report.push_back(fmt::format("created {}", file->string()));
  return text_result(fmt::format("{}", fmt::join(report, "; ")));
}

}  // namespace tavrin::mcp
