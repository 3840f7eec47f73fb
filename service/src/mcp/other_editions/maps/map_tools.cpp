/*
 * Answers the map tools over one vault: viewing, creating, archiving or restoring, and reviewing.
 * Each body first asks the server for the vault root and hands back its ProtocolError unchanged
 * when there is none. The parameters then pick a mode, the services or decisions layer does the
 * work, and the result goes out as JSON text. A refusal from those layers becomes an
 * invalid_params error.
 */
#include "mcp/other_editions/maps/map_tools.h"

#include <ctime>
#include <exception>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "decisions/other_editions/naf_drafts/drafts_view.h"
#include "decisions/other_editions/naf_graph/build_graph.h"
#include "decisions/other_editions/naf_records/growth_plan.h"
#include "decisions/other_editions/naf_records/map_view.h"
#include "decisions/using_the_app/edition.h"
#include "mcp/map_graph_view.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/tool_config.h"
#include "services/map_folders.h"
#include "services/other_editions/naf_maps/map_archive.h"
#include "services/other_editions/naf_review/growth_notes.h"
#include "services/other_editions/naf_review/review_pass.h"
#include "services/other_editions/naf_review/review_send_check.h"
#include "text/trim.h"
#include "utils/map_notes.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::int64_t kDefaultPastDays = 14;

// The pretty text of a value, or the writer's complaint (text that is not UTF-8).
std::variant<std::string, std::string> pretty_text(const json& value) {
  try {
    // Both alternatives are std::string, so the index has to be named: 0 holds the text, 1 the
    // complaint. Building the variant from a string alone would be ambiguous.
    return std::variant<std::string, std::string>(std::in_place_index<0>, value.dump(2));
  } catch (const std::exception& e) {
    return std::variant<std::string, std::string>(std::in_place_index<1>, e.what());
  }
}

// A normal answer of the value as pretty JSON; an empty text when it cannot be written.
CallToolResult pretty_or_empty(const json& value) {
  auto text = pretty_text(value);
  return text_result(text.index() == 0 ? std::get<0>(std::move(text)) : std::string());
}

ToolOutcome list_maps_answer(const fs::path& vault) {
  json list = json::array();
  for (const auto& entry : services::list_live_maps(vault))
    list.push_back({{"name", entry.name}, {"slug", entry.slug}});
  auto text = pretty_text(list);
  // The fallback is "[]" and not an empty text, so the answer still parses as a list.
  return text_result(text.index() == 0 ? std::get<0>(std::move(text)) : std::string("[]"));
}

ToolOutcome map_view_answer(const fs::path& vault, const std::string& map, const std::string& as_of,
                            std::int64_t past_days) {
  // Each part reads its own snapshot, as the screens that draw them do.
  const auto screen = decisions::growth_map_view(utils::naf_notes_snapshot(vault), map, as_of, past_days);
  // An empty result stands for an unknown map and for an unreadable date alike, so the message has
  // to name both.
  if (!screen)
    return invalid_params(
        fmt::format("no map `{0}` (Notes/brimlo/maps/{0}/map.md), or `as_of` is not YYYY-MM-DD", map));
  try {
    json value = codec::to_json_value(*screen);
    // Drafts and plan are added only when their builder returns something, so a reader must take
    // both keys as optional. The json object sorts its keys, so they land between "board" and
    // "summary" whatever the order of insertion.
    if (value.is_object())
      if (const auto drafts = decisions::build_drafts_view(utils::naf_notes_snapshot(vault), map))
        value["drafts"] = codec::to_json_value(*drafts);
    if (value.is_object())
      if (const auto plan = decisions::growth_plan(utils::naf_notes_snapshot(vault), map, as_of))
        value["plan"] = codec::to_json_value(*plan);
    // Dumped directly and not through pretty_or_empty, so a string that is not UTF-8 reaches the
    // caller as an internal error with its reason.
    return text_result(value.dump(2));
  } catch (const std::exception& e) {
    return internal_error(fmt::format("serialize: {}", e.what()));
  }
}

ToolOutcome map_graph_answer(const fs::path& vault, const std::string& map, const std::string& from,
                             const std::string& to) {
  const auto graph = decisions::growth_map_graph(utils::naf_notes_snapshot(vault), map, from, to);
  if (!graph)
    return invalid_params(fmt::format("no map `{}`, or `graph_from`/`as_of` is not a YYYY-MM-DD range", map));
  try {
    // The text goes out as map_graph_view_text returns it. Parsing it into a json value and
    // dumping that again would put the keys in alphabetical order.
    return text_result(map_graph_view_text(*graph));
  } catch (const std::exception& e) {
    return internal_error(fmt::format("serialize: {}", e.what()));
  }
}

}  // namespace

// A missing or empty map lists the maps; a non-empty graph_from gives the graph from that day to
// as_of; otherwise the board view is drawn. Only the board view uses past_days.
ToolOutcome naf_map_tool(const McpToolServer& server, const NafMapParams& params) {
  auto root = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&root)) return std::move(*error);
  const fs::path& vault = std::get<fs::path>(root);
  if (!params.map || params.map->empty()) return list_maps_answer(vault);
  // The first ten characters of the minute stamp are its YYYY-MM-DD date. Only an absent as_of
  // means today; an empty one is passed on as it is.
  const std::string as_of = params.as_of ? *params.as_of : services::now_local_minute_stamp().substr(0, 10);
  if (params.graph_from && !params.graph_from->empty())
    return map_graph_answer(vault, *params.map, *params.graph_from, as_of);
  return map_view_answer(vault, *params.map, as_of, params.past_days.value_or(kDefaultPastDays));
}

ToolOutcome create_map_tool(const McpToolServer& server, const CreateMapParams& params) {
  auto root = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&root)) return std::move(*error);
  services::MapFolderRequest request;
  request.vault = std::get<fs::path>(root);
  request.edition = decisions::kThisEdition;
  request.name = params.name;
  request.site = params.site;
  request.about = params.about;
  request.shared = params.shared;
  request.slug = params.slug;
  // Seconds since the Unix epoch.
  request.now = static_cast<std::int64_t>(std::time(nullptr));
  request.command_name = std::string(decisions::edition_info(decisions::kThisEdition).service_program);
  auto created = services::create_map_folder(request);
  if (!created) return invalid_params(created.error().to_string());
  try {
    return text_result(codec::to_json_text(*created, codec::JsonStyle::pretty));
  } catch (const std::exception&) {
    // The folder has been made by this point, so a result that cannot be written gives an empty
    // answer and not an error.
    return text_result(std::string());
  }
}

ToolOutcome archive_map_tool(const McpToolServer& server, const ArchiveMapParams& params) {
  auto root = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&root)) return std::move(*error);
  const fs::path& vault = std::get<fs::path>(root);
  const std::string_view map = params.map ? text::trim(*params.map) : std::string_view();
  // A map of only spaces trims to nothing and lists the archive too; restore has no effect in this
  // mode.
  if (map.empty()) {
    json archived = json::array();
    for (const auto& entry : services::list_archived_maps(vault))
      archived.push_back({{"name", entry.name}, {"slug", entry.slug}});
    return pretty_or_empty(json{{"archived", std::move(archived)}});
  }
  // An absent restore means archive.
  auto moved = params.restore.value_or(false) ? services::restore_archived_map(vault, map)
                                              : services::archive_map_folder(vault, map);
  if (!moved) return invalid_params(moved.error().to_string());
  return pretty_or_empty(codec::to_json_value(*moved));
}

ToolOutcome naf_review_tool(const McpToolServer& server, const NafReviewParams& params) {
  auto root = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&root)) return std::move(*error);
  const fs::path& vault = std::get<fs::path>(root);
  // The send check returns here, so one call never does both the check and the review pass.
  if (params.send_check.value_or(false)) {
    auto ready = services::naf_review_send_check(vault, params.path);
    if (!ready) return invalid_params(ready.error().to_string());
    return pretty_or_empty(*ready);
  }
  auto review = services::review_pass_run(vault, params.path);
  if (!review) return invalid_params(review.error().to_string());
  // The review arrives as JSON text and is parsed to be written again with the two-space indent of
  // the other answers. Text that does not parse gives an empty answer, not an error.
  const auto value = codec::parse_json(*review);
  if (!value) return text_result(std::string());
  return pretty_or_empty(*value);
}

}  // namespace tavrin::mcp
