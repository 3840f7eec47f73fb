/*
 * Answers an agent's questions about people, places, groups and question cards from the registry
 * index, and edits the notes behind them. The listings each open the index, run one prepared query
 * and turn its rows into Markdown lines. Reading one entity takes two steps: the index gives the
 * file's path, then the note is read from disk once the path guard has let it through. The two
 * update tools go straight to the entity file services and do not open the index here. Failures to
 * open the index are internal errors, while a bad slug or a refused update comes back as an error
 * result the agent can act on.
 */
#include "mcp/tools/entities.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/handler_pieces.h"
#include "mcp/tool_support/registry_query.h"
#include "services/entity_files/entity_files.h"
#include "services/path_guard.h"
#include "text/case.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::mcp {

namespace {

// Lets one function serve three tools. The heading is formatted through fmt::runtime, so its two
// placeholders are not checked by the compiler and must stay in this order.
struct EntityListing {
  std::string_view entity_type;
  std::string_view heading;  // "{}" the number of lines, "{}" the lines
  std::string_view none_found;
};

constexpr EntityListing kPeopleListing = {"person", "## People ({} entities)\n\n{}",
                                          "No person entities found. Open the app and click 'Generate "
                                          "Entities' to create them from Apple Photos face clusters."};
constexpr EntityListing kPlacesListing = {"place", "## Places ({} entities)\n\n{}",
                                          "No place entities found. Open the app and click 'Generate "
                                          "Entities' to create them from GPS-tagged photos."};
constexpr EntityListing kGroupsListing = {"group", "## Groups ({} entities)\n\n{}",
                                          "No group entities found. Groups are auto-detected during entity "
                                          "generation from people who frequently appear together in photos."};

// The type is a bound parameter, so the three listings share this text. Rows with the most assets
// come first, and since SQLite sorts NULL lowest, those without a count come last.
constexpr std::string_view kEntityListSql =
    "SELECT name, slug, date_start, date_end, asset_count, confidence FROM entities WHERE entity_type = ?1 "
    "ORDER BY asset_count DESC";
// question_line reads these columns by position, so both question queries must keep the same six
// in the same order. A question without a status counts as open.
constexpr std::string_view kAllQuestionsSql =
    "SELECT slug, name, COALESCE(status, 'open'), file_path, date_start, date_end FROM entities WHERE "
    "entity_type = 'question' ORDER BY date_start DESC LIMIT ?1";
// The filter applies the same default as the column list; otherwise a question with a NULL status
// would be shown as open under "all" but be missing under "open". The limit is ?1 in both queries,
// so it is bound the same way.
constexpr std::string_view kQuestionsByStatusSql =
    "SELECT slug, name, COALESCE(status, 'open'), file_path, date_start, date_end FROM entities WHERE "
    "entity_type = 'question' AND COALESCE(status, 'open') = ?2 ORDER BY date_start DESC LIMIT ?1";

// Entity notes are a page or two; a file far past this is not one, and the answer must stay
// something an agent can read.
constexpr std::size_t kEntityNoteReadLimit = std::size_t{16} << 20;

ToolOutcome list_entities(const McpToolServer& server, const EntityListing& listing) {
  auto db = open_registry_for_tool(server.index_path);
  if (!db) return internal_error(db.error().to_string());
  // A failed prepare is folded into the same result as a failed bind, so the check below deals
  // with both. The statement may be used only after that check has passed.
  auto statement = db->prepare_query(kEntityListSql);
  Result<> bound =
      statement ? statement->bind_text(1, listing.entity_type) : Result<>(std::unexpected(statement.error()));
  if (!bound) {
    // An index from before entity notes were indexed: not the agent's fault, nor a failure.
    if (bound.error().is(ErrorKind::not_found))
      return text_result(
          "entities table not found \u2014 open the app to trigger schema migration, then generate "
          "entities.");
    return error_result(bound.error().outermost());
  }
  const std::vector<std::string> lines = entity_list_lines(*statement);
  // An empty list is an ordinary answer that tells how such entities come about, not an error.
  if (lines.empty()) return text_result(std::string(listing.none_found));
  return text_result(fmt::format(fmt::runtime(listing.heading), lines.size(), fmt::join(lines, "\n")));
}

// One question card as its listing shows it; none when the row does not read as one.
std::optional<std::string> question_line(const utils::sqlite::Statement& row) {
  auto slug = row.text(0);
  auto name = row.text(1);
  auto status = row.text(2);
  auto file_path = row.text(3);
  // The dates have two layers: the outer one is empty when the column cannot be read, the inner
  // one when it is NULL. Only the outer case drops the row.
  auto asked = row.optional_text(4);
  auto answered = row.optional_text(5);
  if (!slug || !name || !status || !file_path || !asked || !answered) return std::nullopt;
  // The end date is shown as the date of the answer, and left out when NULL. A missing start date
  // becomes "?", so an open question with neither date begins "- [open] ? " and still gets its
  // line.
  const std::string answered_part = *answered ? fmt::format(" (answered {})", **answered) : std::string();
  return fmt::format("- [{}] {} \u2014 {}{}\n    slug: {}\n    file: {}", *status, asked->value_or("?"),
                     *name, answered_part, *slug, *file_path);
}

}  // namespace

// The three listing tools differ only in the constant they pass, which sets the type, the heading
// and the text for an empty list.
ToolOutcome list_people_entities_tool(const McpToolServer& server) {
  return list_entities(server, kPeopleListing);
}
ToolOutcome list_places_entities_tool(const McpToolServer& server) {
  return list_entities(server, kPlacesListing);
}
ToolOutcome list_group_entities_tool(const McpToolServer& server) {
  return list_entities(server, kGroupsListing);
}

ToolOutcome get_entity_tool(const McpToolServer& server, const GetEntityParams& params) {
  auto db = open_registry_for_tool(server.index_path);
  if (!db) return internal_error(db.error().to_string());
  // Prepare, bind, step and column failures share this text, so each one names the slug that was
  // asked for.
  const auto lookup_error = [&](const Error& e) {
    return error_result(fmt::format("Error looking up entity '{}': {}", params.slug, e.outermost()));
  };
  // No type and no identity: when several rows share the slug, the first the database gives wins.
  auto statement = db->prepare_query("SELECT file_path FROM entities WHERE slug = ?1");
  if (!statement) return lookup_error(statement.error());
  if (auto bound = statement->bind_text(1, params.slug); !bound) return lookup_error(bound.error());
  // A step has three results: an error, false for no row, and true for a row. The error must be
  // ruled out before the inner value is read.
  auto row = statement->step();
  if (!row) return lookup_error(row.error());
  if (!*row)
    return error_result(
        fmt::format("Entity '{}' not found in the index. Use list_people_entities, list_places_entities, or "
                    "list_group_entities to see available entities.",
                    params.slug));
  auto file_path = statement->text(0);
  if (!file_path) return lookup_error(file_path.error());

  // The index lies in the vault, where agents write: the row's path passes the guard first.
  if (auto refusal = services::refuse_file_read(*file_path)) return error_result(std::move(*refusal));
  auto note = utils::file_io::read_text(*file_path, kEntityNoteReadLimit);
  // Text that is not valid UTF-8 is turned into a failed read, so it takes the same way out as a
  // file that could not be read.
  if (note && !text::is_valid_utf8(*note)) note = fail("stream did not contain valid UTF-8");
  if (!note)
    return error_result(fmt::format("Entity '{}' is indexed but file could not be read at {}: {}",
                                    params.slug, *file_path, note.error().to_string()));
  return text_result(fmt::format("## Entity: {} ({})\n\n{}", params.slug, *file_path, *note));
}

ToolOutcome list_open_questions_tool(const McpToolServer& server, const ListQuestionsParams& params) {
  // Folding the case makes "ALL" and "all" the same request. Without a status the open questions
  // are listed.
  const std::string status = text::to_lower(params.status.value_or("open"));
  const std::uint32_t limit = params.limit.value_or(50);
  auto db = open_registry_for_tool(server.index_path);
  if (!db) return internal_error(db.error().to_string());
  const bool all = status == "all";
  // "all" is not a stored status but a choice of query: it picks the one without a filter.
  auto statement = db->prepare_query(all ? kAllQuestionsSql : kQuestionsByStatusSql);
  if (!statement) return internal_error(fmt::format("SQL prepare: {}", statement.error().outermost()));
  auto bound = statement->bind_int64(1, limit);
  // The status is bound only for the filtered query. The other has no ?2, and binding a parameter
  // that does not exist is an error in SQLite.
  if (bound && !all) bound = statement->bind_text(2, status);
  if (!bound) return internal_error(fmt::format("SQL query: {}", bound.error().outermost()));

  std::vector<std::string> lines;
  // A row that fails to read is left out; a failed step ends the list there.
  for (auto row = statement->step(); row && *row; row = statement->step())
    if (auto line = question_line(*statement)) lines.push_back(std::move(*line));
  // Shown also when every row failed to read, since only lines that were built count here.
  if (lines.empty()) return text_result(fmt::format("No questions with status '{}'.", status));
  return text_result(fmt::format("## Questions ({})\n\n{}", status, fmt::join(lines, "\n")));
}

// The server is unnamed because nothing from it is used: the type and slug are handed to the
// service, and its error is passed on as an error result.
ToolOutcome update_entity_tool(const McpToolServer&, const UpdateEntityFieldParams& params) {
  if (auto updated =
          services::update_entity_field_file(params.entity_type, params.slug, params.field, params.value);
      !updated)
    return error_result(updated.error().outermost());
  // Both branches are made string_view so that the conditional has one type and the value is not
  // copied. An empty value is reported as "(cleared)", which keeps the answer from ending in a
  // bare "=".
  return text_result(
      fmt::format("Updated {}/{}.md: {} = {}", params.entity_type, params.slug, params.field,
                  params.value.empty() ? std::string_view("(cleared)") : std::string_view(params.value)));
}

// Takes the body as a whole, where the tool above sets a single named field.
ToolOutcome update_entity_notes_tool(const McpToolServer&, const UpdateEntityNotesParams& params) {
  if (auto updated = services::update_entity_notes_file(params.entity_type, params.slug, params.body);
      !updated)
    return error_result(updated.error().outermost());
  // The length of the body as given, in bytes of its UTF-8 text.
  return text_result(fmt::format("Updated notes for {}/{}.md ({} chars)", params.entity_type, params.slug,
                                 params.body.size()));
}

}  // namespace tavrin::mcp
