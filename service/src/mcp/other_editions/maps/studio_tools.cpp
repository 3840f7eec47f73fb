/*
 * Answers tool calls that make, list and brief studios in a vault. create_studio_tool lists the
 * studios when it gets no name; otherwise it checks the input, writes the studio's files and reads
 * the charter back for its answer. studio_brief checks the studio and the optional map, writes the
 * brief, then starts the studio's session through the trigger it was given. The shorter overload
 * passes trigger_dreamer_in_table, which goes through the server's own tool table. The checks here
 * run before the writing calls, and a brief already written stays on disk when the session fails
 * to start.
 */
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "mcp/other_editions/maps/map_tools.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/tool_config.h"
#include "services/other_editions/naf_review/growth_notes.h"
#include "services/other_editions/studios/studio_files.h"
#include "services/other_editions/studios/studio_folder.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/words.h"
#include "utils/files/file_io.h"
#include "utils/kebab_slug.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

namespace {

std::string today_local() {
  // Ten characters are the length of a YYYY-MM-DD date, so the time part of the stamp is dropped.
  return services::now_local_minute_stamp().substr(0, 10);
}

// Runs of white space, line breaks included, as single blanks; nothing at either end.
std::string single_spaced(std::string_view text) {
  return text::join_words(text, std::numeric_limits<std::size_t>::max() - 1);
}

std::string pretty_or_empty_text(const nlohmann::json& value) {
  // dump throws when a string in the value is not valid UTF-8; the caller then gets empty text
  // instead of an exception.
  try {
    return value.dump(2);
  } catch (const std::exception&) {
    return {};
  }
}

// "content" gives "Content studio", "house-style" gives "House style studio".
std::string default_studio_title(std::string_view name) {
  std::string title(name);
  for (char& c : title)
    if (c == '-') c = ' ';
  // Only an ASCII lowercase first letter is raised, so a name that starts with a digit keeps it:
  // "3d-prints" gives "3d prints studio".
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z')
    title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title + " studio";
}

// Absent and blank count the same: "  " is not a given text.
bool given_text(const std::optional<std::string>& value) {
  return value && !text::trim(*value).empty();
}

// A map slug names one folder of the maps root, so it is checked as one plain folder name.
bool plain_folder_name(std::string_view name) {
  // The leading-dot test refuses "..", and the separator and colon test refuses "a/b" and "C:x",
  // so the joined path stays one level below the maps root.
  return !name.empty() && !name.starts_with('.') && name.find_first_of("/\\:") == std::string_view::npos;
}

std::string joined_texts(const CallToolResult& result) {
  std::string out;
  for (const auto& item : result.content) {
    // Content items without a text string, such as images, are skipped rather than treated as an
    // error.
    if (!item.is_object() || !item.contains("text") || !item["text"].is_string()) continue;
    if (!out.empty()) out += ' ';
    out += item["text"].get<std::string>();
  }
  return out;
}

}  // namespace

ToolOutcome create_studio_tool(const McpToolServer& server, const CreateStudioParams& params) {
  auto root = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&root)) return std::move(*error);
  // A reference into `root`, which stays alive to the end of this plain function; the coroutine
  // below copies the path instead.
  const fs::path& vault = std::get<fs::path>(root);
  const std::string name = params.name ? std::string(text::trim(*params.name)) : std::string();
  // A missing or blank name turns the call into a listing, and the other parameters are not looked
  // at. A vault without studios answers with an empty array.
  if (name.empty()) {
    nlohmann::json studios = nlohmann::json::array();
    for (const auto& studio : services::list_studios(vault)) studios.push_back(codec::to_json_value(studio));
    return text_result(pretty_or_empty_text(nlohmann::json{{"studios", std::move(studios)}}));
  }
  const std::string today = today_local();
  // Only an absent `makes` defaults to "words". " Software " is read as "software", but a blank
  // value becomes "" and is refused below.
  const std::string makes = params.makes ? text::ascii_lower(text::trim(*params.makes)) : "words";
  if (makes != "words" && makes != "software")
    return invalid_params(fmt::format("`makes: {}` is not `words` or `software`", makes));
  // The name becomes a folder name, so its form is checked before it is used in any path.
  if (!utils::is_kebab_slug(name))
    return invalid_params(fmt::format(
        "`{}` is not a studio name: lowercase letters, digits and dashes, such as `content` or `analytics`",
        name));
  const std::string purpose = single_spaced(params.purpose.value_or(""));
  if (purpose.empty())
    return invalid_params("purpose is empty: say what the studio is for, in one or two sentences");
  if (services::studio_exists(vault, name))
    return invalid_params(
        fmt::format("A studio `{0}` already exists ({1}/{0}/CHARTER.md).", name, services::kStudiosRoot));
  // A blank title counts as none, so "house-style" without one is titled "House style studio".
  std::string title = params.title ? std::string(text::trim(*params.title)) : std::string();
  if (title.empty()) title = default_studio_title(name);
  const services::NewStudio studio{name, makes, title, purpose, today};
  if (auto made = services::create_studio_files(vault, studio); !made)
    return invalid_params(made.error().to_string());
  const fs::path charter_file = vault / services::kStudiosRoot / name / "CHARTER.md";
  // A charter that cannot be read becomes empty text; the studio has been made by now, so the call
  // goes on to its answer.
  const std::string charter = utils::file_io::read_utf8_text(charter_file).value_or(std::string());
  auto summary = services::read_studio_summary(vault, name, charter);
  // `studio` is null when no summary could be read, so the key is there either way.
  nlohmann::json answer{
      {"next",
       fmt::format("Brief it with `tool studio_brief studio={}`; its session starts with the brief.", name)},
      {"studio", summary ? codec::to_json_value(*summary) : nlohmann::json(nullptr)}};
  return text_result(pretty_or_empty_text(answer));
}

// `params` is taken by value so that it lives in the coroutine's frame. `server` is a reference
// and must outlive the awaited call.
boost::asio::awaitable<ToolOutcome> trigger_dreamer_in_table(const McpToolServer& server,
                                                             TriggerDreamerParams params) {
  const auto entry = server.tools.find("trigger_dreamer");
  if (entry == server.tools.end()) co_return invalid_params("tool not found");
  // Unset fields are left out rather than sent as null, and starting from object() makes a call
  // without fields send {} and not null.
  nlohmann::json arguments = nlohmann::json::object();
  if (params.cadence) arguments["cadence"] = *params.cadence;
  if (params.period) arguments["period"] = *params.period;
  if (params.note) arguments["note"] = *params.note;
  if (params.map) arguments["map"] = *params.map;
  ToolCall call;
  call.server = &server;
  call.name = "trigger_dreamer";
  call.arguments = std::move(arguments);
  // Refers to the table's own entry and is used across the suspension, so that entry must stay in
  // the table until the call ends.
  const ToolRoute& route = entry->second.route;
  ToolOutcome outcome = co_await route(std::move(call));
  co_return outcome;
}

boost::asio::awaitable<ToolOutcome> studio_brief(const McpToolServer& server, StudioBriefParams params,
                                                 const DreamerTrigger& trigger) {
  auto root = tool_vault_root(server);
  if (auto* error = std::get_if<ProtocolError>(&root)) co_return std::move(*error);
  const fs::path vault = std::get<fs::path>(root);
  const std::string today = today_local();
  const std::string studio(text::trim(params.studio));
  if (!utils::is_kebab_slug(studio))
    co_return invalid_params(fmt::format("`{}` is not a studio name", studio));
  if (!services::studio_exists(vault, studio)) {
    const auto studios = services::list_studios(vault);
    // Two refusals: an empty vault suggests making a studio, otherwise the names are listed, as in
    // "content, analytics".
    if (studios.empty())
      co_return invalid_params(
          fmt::format("There is no studio `{}`, and this vault has none yet. Ask the person "
                      "whether to make one (`create_studio`).",
                      studio));
    std::string names;
    for (const auto& s : studios) names += (names.empty() ? "" : ", ") + s.name;
    co_return invalid_params(
        fmt::format("There is no studio `{}`. This vault's studios: {}.", studio, names));
  }
  // Blank text is refused, but what passes is handed on below as it came, not trimmed.
  if (single_spaced(params.title).empty() || text::trim(params.brief).empty())
    co_return invalid_params(
        "A brief needs a `title` and its `brief` (the bet and next step, the reader, the message, the proof, "
        "what to "
        "make)");
  if (given_text(params.map)) {
    const std::string map(text::trim(*params.map));
    std::error_code ec;
    const fs::path map_file = vault / "Notes/brimlo/maps" / map / "map.md";
    // The name is tested first, so a bad one never reaches the disk. symlink_status does not
    // follow a link, so a map.md that is a symbolic link is refused, and with `ec` a missing file
    // gives a status instead of an exception.
    if (!plain_folder_name(map) || !fs::is_regular_file(fs::symlink_status(map_file, ec)))
      co_return invalid_params(fmt::format("There is no map `{0}` (Notes/brimlo/maps/{0}/map.md).", map));
  }
  services::NewBrief brief;
  brief.studio = studio;
  brief.map = params.map;
  brief.sector = params.sector;
  brief.bet = params.bet;
  brief.title = params.title;
  brief.text = params.brief;
  brief.created = today;
  // The brief must be on disk before the session starts, because the note below sends the session
  // to its path.
  auto written = services::write_studio_brief(vault, brief);
  if (!written) co_return invalid_params(written.error().to_string());
  const std::string path = *written;

  TriggerDreamerParams start;
  start.cadence = "studio";
  // The trigger's `map` carries the studio's name here, not the map the brief may belong to; that
  // one is stored in the brief.
  start.map = studio;
  start.note = fmt::format("A new brief is in your queue: `{}`. Work it as your charter says.", path);
  ToolOutcome started = co_await trigger(server, std::move(start));
  // A protocol error is passed on unchanged. A tool result marked as an error is reworded below
  // with the brief's path, since the file exists by then. An absent `is_error` counts as success.
  if (auto* error = std::get_if<ProtocolError>(&started)) co_return std::move(*error);
  const auto& result = std::get<CallToolResult>(started);
  const std::string said = joined_texts(result);
  if (result.is_error.value_or(false))
    co_return error_result(
        fmt::format("The brief is written ({}), but the studio's session did not start: {}", path, said));
  co_return text_result(fmt::format("Brief written: {}. {}", path, said));
}

boost::asio::awaitable<ToolOutcome> studio_brief(const McpToolServer& server, StudioBriefParams params) {
  // A named local keeps the trigger alive in this frame while the awaited overload holds a
  // reference to it.
  const DreamerTrigger trigger = trigger_dreamer_in_table;
  ToolOutcome outcome = co_await studio_brief(server, std::move(params), trigger);
  co_return outcome;
}

}  // namespace tavrin::mcp
