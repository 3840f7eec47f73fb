/*
 * Answers registry lookups by running fixed SQL on the index at `server.index_path` and returning
 * the rows as JSON text. A tool puts its argument into a statement, and `answer_rows` opens the
 * index, runs it under a row cap and passes the rows to `rows_result`. An index that does not open
 * is a protocol error, while a failed statement is an error result the agent can read. The
 * location and general statistics instead run several statements on one connection and join them
 * under headings. The awaitable tools wait for a voice memo refresh before they query, and put its
 * note ahead of the rows.
 */
#include "mcp/tools/registry_search.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "mcp/tool_results.h"
#include "mcp/tool_support/registry_query.h"
#include "text/trim.h"
#include "utils/app_names.h"

namespace tavrin::mcp {

namespace {

// The statements, with `{}` where the quote-doubled argument goes. Nothing but single quotes is
// escaped: `%` and `_` keep their LIKE meaning and the FTS5 query syntax passes through.
constexpr std::string_view kGetAssetSql =
    "SELECT * FROM registry_items WHERE file_path LIKE '%{0}%' OR transcription LIKE '%{0}%' LIMIT 10";
// LIKE tests the whole transcription but the preview holds its first 500 characters, so a row can
// match on words its preview does not show.
constexpr std::string_view kSearchTranscriptionsSql =
    "SELECT file_path, datetime(captured_at, 'unixepoch') as captured_date, SUBSTR(transcription, 1, 500) as "
    "transcription_preview FROM registry_items WHERE transcription IS NOT NULL AND transcription != '' AND "
    "transcription LIKE '%{}%' COLLATE NOCASE ORDER BY captured_at DESC";
// Rows without OCR text need no test for NULL: LIKE on NULL is not true, so they drop out.
constexpr std::string_view kSearchOcrSql =
    "SELECT file_path, datetime(captured_at, 'unixepoch') as captured_date, SUBSTR(ocr_text, 1, 500) as "
    "ocr_preview, people, location_name FROM registry_items WHERE ocr_text LIKE '%{}%' COLLATE NOCASE AND "
    "ocr_text != '' ORDER BY captured_at DESC";
// `people` is one comma-separated text and is matched by substring, so `Ann` also finds `Joanna`.
// The statistics below compare whole names instead.
constexpr std::string_view kSearchByPersonSql =
    "SELECT file_path, datetime(captured_at, 'unixepoch') as captured_date, people, location_name, locality, "
    "caption FROM registry_items WHERE people IS NOT NULL AND people LIKE '%{}%' COLLATE NOCASE ORDER BY "
    "captured_at DESC";
// The argument goes in twice, hence `{0}`. The country is returned but not searched.
constexpr std::string_view kSearchByLocationSql =
    "SELECT file_path, datetime(captured_at, 'unixepoch') as captured_date, location_name, locality, "
    "country, people, caption FROM registry_items WHERE (location_name IS NOT NULL AND location_name LIKE "
    "'%{0}%' COLLATE NOCASE) OR (locality IS NOT NULL AND locality LIKE '%{0}%' COLLATE NOCASE) ORDER BY "
    "captured_at DESC";
// The window is counted in seconds back from now on the file's modification time, not its capture
// time: 24 hours gives 24 * 3600 = 86400. A row without a modification time does not match.
constexpr std::string_view kListRecentItemsSql =
    "SELECT file_path, item_type, status, visual_status, audio_status, datetime(captured_at, 'unixepoch') as "
    "captured_date, datetime(file_mtime, 'unixepoch') as modified_date FROM registry_items WHERE file_mtime "
    "> (CAST(strftime('%s', 'now') AS INTEGER) - {} * 3600) ORDER BY file_mtime DESC";
// AND binds tighter than OR, so the unbracketed `status` pair forms a group of its own, and one
// unfinished stage is enough to list a row. `not_applicable` counts as finished for the visual and
// audio stages but not for `status`. A NULL stage does not make a row pending.
constexpr std::string_view kPendingItemsSql =
    "SELECT file_path, item_type, status, visual_status, audio_status, datetime(captured_at, 'unixepoch') as "
    "captured_date FROM registry_items WHERE status IS NOT NULL AND status != 'done' OR (visual_status IS "
    "NOT NULL AND visual_status NOT IN ('done', 'not_applicable')) OR (audio_status IS NOT NULL AND "
    "audio_status NOT IN ('done', 'not_applicable')) ORDER BY captured_at DESC";
// One row per name of the comma-separated `people`, names trimmed of spaces and compared
// exactly; empty names are not counted.
constexpr std::string_view kPeopleStatsSql =
    "WITH RECURSIVE split(file_path, person, rest) AS (SELECT file_path, TRIM(SUBSTR(people, 1, INSTR(people "
    "|| ',', ',') - 1)), SUBSTR(people, INSTR(people || ',', ',') + 1) FROM registry_items WHERE people IS "
    "NOT NULL AND people != '' UNION ALL SELECT file_path, TRIM(SUBSTR(rest, 1, INSTR(rest || ',', ',') - "
    "1)), SUBSTR(rest, INSTR(rest || ',', ',') + 1) FROM split WHERE rest != '') SELECT person as name, "
    "COUNT(*) as photo_count FROM split WHERE person != '' GROUP BY person ORDER BY photo_count DESC";
// The numbers 1, 2 and 3 in `snippet` are column positions in `registry_fts`, so they have to
// follow that table's column order. `bm25` gives better matches lower values, which is why the
// ascending order puts the best first.
constexpr std::string_view kSearchCaptionsSql =
    "SELECT r.file_path, r.item_type, datetime(r.captured_at, 'unixepoch') as captured_date, "
    "snippet(registry_fts, 1, '\u00ab', '\u00bb', '\u2026', 16) as caption_snippet, snippet(registry_fts, 2, "
    "'\u00ab', '\u00bb', '\u2026', 16) as transcription_snippet, snippet(registry_fts, 3, '\u00ab', "
    "'\u00bb', '\u2026', 16) as ocr_snippet, bm25(registry_fts) as rank FROM registry_fts JOIN "
    "registry_items r ON r.file_path = registry_fts.file_path WHERE registry_fts MATCH '{}' ORDER BY rank";

// One headed block of a statistics answer; `cap` limits the rows of its own statement and not of
// the whole answer.
struct StatsSection {
  std::string_view heading;
  std::string_view sql;
  std::uint32_t cap;
};

// Neither statement filters on `item_type`, so `photo_count` covers all kinds of items. Grouping
// by country as well keeps towns of the same name in different countries apart.
constexpr StatsSection kLocationSections[] = {
    {"Semantic Locations",
     "SELECT location_name as name, COUNT(*) as photo_count FROM registry_items WHERE location_name IS NOT "
     "NULL AND location_name != '' GROUP BY location_name ORDER BY photo_count DESC",
     200},
    {"Cities/Localities",
     "SELECT locality, country, COUNT(*) as photo_count FROM registry_items WHERE locality IS NOT NULL AND "
     "locality != '' GROUP BY locality, country ORDER BY photo_count DESC",
     200},
};

// The last statement aggregates without GROUP BY and so returns a single row, which is why its cap
// is 1. With no photos or videos its sums are NULL and `total` is 0.
constexpr StatsSection kStatsSections[] = {
    {"Counts by Type",
     "SELECT item_type, COUNT(*) as count FROM registry_items GROUP BY item_type ORDER BY count DESC", 100},
    {"Status by Type",
     "SELECT item_type, status, COUNT(*) as count FROM registry_items GROUP BY item_type, status ORDER BY "
     "item_type, count DESC",
     100},
    {"By Account",
     "SELECT identity_id, item_type, COUNT(*) as count FROM registry_items GROUP BY identity_id, item_type "
     "ORDER BY identity_id, count DESC",
     100},
    {"Knowledge Graph Coverage",
     "SELECT SUM(CASE WHEN people IS NOT NULL AND people != '' THEN 1 ELSE 0 END) as with_people, SUM(CASE "
     "WHEN locality IS NOT NULL AND locality != '' THEN 1 ELSE 0 END) as with_locality, SUM(CASE WHEN "
     "location_name IS NOT NULL AND location_name != '' THEN 1 ELSE 0 END) as with_location_name, SUM(CASE "
     "WHEN latitude IS NOT NULL THEN 1 ELSE 0 END) as with_gps, SUM(CASE WHEN albums IS NOT NULL AND albums "
     "!= '' THEN 1 ELSE 0 END) as with_albums, COUNT(*) as total FROM registry_items WHERE item_type IN "
     "('photo', 'video')",
     1},
};

// This build reads no photo library; agents are told so rather than left to ask the person.
constexpr std::string_view kNoPhotoLibraryRule =
    "This computer has no photo library to read. Do not ask a `kind: photos` card; say photo reading needs "
    "the desktop app.";

// The column name goes into the MATCH text as bare query syntax, so it has to be one of these, in
// this exact case. The error message in `search_captions_tool` spells the names out again and has
// to change with this list.
constexpr std::string_view kSearchableColumns[] = {"caption", "transcription", "ocr_text"};

// The rows of a search. The cap cuts them silently; rows the answer's size left out are
// followed by the more-rows note, so the agent knows to ask for fewer.
CallToolResult rows_result(RegistryQueryOutput rows) {
  // Only the JSON is moved out; the size flag and the row count are still read on the next line.
  CallToolResult result = text_result(std::move(rows.json));
  if (rows.over_size) result.content.push_back(text_item(more_rows_note(rows.rows)));
  return result;
}

// The JSON rows of one statement, or the statement's failure as the agent's error result.
ToolOutcome answer_rows(const McpToolServer& server, const std::string& sql, std::uint32_t cap) {
  auto db = open_registry_for_tool(server.index_path);
  if (!db) return internal_error(db.error().to_string());
  auto rows = run_registry_query(*db, sql, cap);
  if (!rows) return error_result(rows.error().to_string());
  return rows_result(std::move(*rows));
}

// "## <heading>\n<rows>" per section, a failed statement reading "Error: <message>" in its place.
std::string stats_sections(RegistryConnection& db, std::span<const StatsSection> sections) {
  // One connection serves all sections, and a statement that fails does not stop the ones after
  // it. The caller still returns a success, so the error text inside the section is the agent's
  // only sign of it.
  std::string out;
  for (const auto& section : sections) {
    if (!out.empty()) out += "\n\n";
    auto rows = run_registry_query(db, section.sql, section.cap);
    out += rows ? fmt::format("## {}\n{}", section.heading, rows->json)
                : fmt::format("## {}\nError: {}", section.heading, rows.error().to_string());
  }
  return out;
}

// The note as the first text item of a successful answer; an error result or a protocol error
// goes on without it.
ToolOutcome answer_with_refresh_note(std::optional<std::string> note, ToolOutcome answer) {
  // `get_if` gives null when the outcome holds a protocol error. An unset `is_error` counts as
  // success.
  auto* result = std::get_if<CallToolResult>(&answer);
  if (!note || !result || result->is_error.value_or(false)) return answer;
  result->content.insert(result->content.begin(), text_item(std::move(*note)));
  return answer;
}

boost::asio::awaitable<std::optional<std::string>> refresh_voice_memos(const McpToolServer& server) {
  // The refresh is an optional hook of the host; without it the tools go straight to the query and
  // carry no note.
  if (!server.host.refresh_voice_memos) co_return std::nullopt;
  co_return library_refresh_note(co_await server.host.refresh_voice_memos(), utils::app_name());
}

}  // namespace

std::optional<std::string> library_refresh_note(const VoiceMemosRefresh& refresh, std::string_view product) {
  // A failed start outranks the other fields and returns at once, since it tells the agent that
  // the rows may be incomplete.
  if (refresh.start_failure)
    return fmt::format(
        "Note: {0} is not running for this vault and could not be started ({1}), so recent recordings may be "
        "missing. Open {0} and ask again.",
        product, *refresh.start_failure);
  std::vector<std::string> parts;
  if (refresh.opened_app)
    parts.push_back(fmt::format("{} was not running; I opened it in the background", product));
  // The refresh's own note is used only when the check did not take place. App opened and memos
  // checked gives both parts joined by `; `; if nothing applies there is no note, and the answer
  // holds just the rows.
  if (refresh.checked_voice_memos)
    parts.emplace_back(
        "checked Apple Voice Memos for new recordings just now (new ones are queued for transcription)");
  else if (refresh.note)
    parts.push_back(*refresh.note);
  if (parts.empty()) return std::nullopt;
  return fmt::format("Note: {}.", fmt::join(parts, "; "));
}

// Finds items by a part of the path or of the transcription. The statement has no ORDER BY, so
// with more than ten matches it is not fixed which ten come back.
ToolOutcome get_asset_tool(const McpToolServer& server, const GetAssetParams& params) {
  // The statement holds its own LIMIT, so the cap never cuts it.
  return answer_rows(server, fmt::format(fmt::runtime(kGetAssetSql), quote_doubled(params.search)), 10);
}

ToolOutcome search_ocr_tool(const McpToolServer& server, const SearchOcrParams& params) {
  return answer_rows(server, fmt::format(fmt::runtime(kSearchOcrSql), quote_doubled(params.query)),
                     params.limit.value_or(50));
}

ToolOutcome search_by_person_tool(const McpToolServer& server, const SearchByPersonParams& params) {
  return answer_rows(server, fmt::format(fmt::runtime(kSearchByPersonSql), quote_doubled(params.name)),
                     params.limit.value_or(50));
}

ToolOutcome search_by_location_tool(const McpToolServer& server, const SearchByLocationParams& params) {
  return answer_rows(server, fmt::format(fmt::runtime(kSearchByLocationSql), quote_doubled(params.name)),
                     params.limit.value_or(50));
}

ToolOutcome search_captions_tool(const McpToolServer& server, const SearchCaptionsParams& params) {
  const std::string_view query = text::trim(params.query);
  // Tested after trimming and before the index is opened, so a blank query gets this message and
  // not a syntax error from FTS5.
  if (query.empty()) return error_result("search_captions called with empty `query`.");
  auto db = open_registry_for_tool(server.index_path);
  if (!db) return internal_error(db.error().to_string());
  std::string match = quote_doubled(query);
  const std::string_view column = params.column ? text::trim(*params.column) : std::string_view();
  // A blank column counts as none and leaves the query as it is. Column `caption` with query
  // `receipt` becomes `caption: receipt`, FTS5's column filter.
  if (!column.empty()) {
    if (std::find(std::begin(kSearchableColumns), std::end(kSearchableColumns), column) ==
        std::end(kSearchableColumns))
      return error_result(
          fmt::format("Unknown column '{}'. Use one of: caption, transcription, ocr_text.", column));
    match = fmt::format("{}: {}", column, match);
  }
  auto rows = run_registry_query(*db, fmt::format(fmt::runtime(kSearchCaptionsSql), match),
                                 params.limit.value_or(50));
  if (!rows) return error_result(rows.error().to_string());
  return rows_result(std::move(*rows));
}

ToolOutcome get_people_stats_tool(const McpToolServer& server) {
  return answer_rows(server, std::string(kPeopleStatsSql), 500);
}

ToolOutcome get_location_stats_tool(const McpToolServer& server) {
  auto db = open_registry_for_tool(server.index_path);
  if (!db) return internal_error(db.error().to_string());
  return text_result(stats_sections(*db, kLocationSections));
}

ToolOutcome get_stats_tool(const McpToolServer& server) {
  auto db = open_registry_for_tool(server.index_path);
  if (!db) return internal_error(db.error().to_string());
  const nlohmann::json photos = {
      {"photos_access", "unsupported"}, {"reading", false}, {"rule", std::string(kNoPhotoLibraryRule)}};
  // The photo block is fixed text and does not come from the index, so it is there even when the
  // sections above report errors.
  return text_result(stats_sections(*db, kStatsSections) + "\n\n## Photos\n" + photos.dump());
}

// The parameters are taken by value because the coroutine suspends during the refresh and uses
// them afterwards. `server` is a reference and has to outlive the whole call.
boost::asio::awaitable<ToolOutcome> search_transcriptions_tool(const McpToolServer& server,
                                                               SearchTranscriptionsParams params) {
  // Awaited before the statement runs, so the query sees what the refresh has already put into the
  // index.
  auto note = co_await refresh_voice_memos(server);
  co_return answer_with_refresh_note(
      std::move(note),
      answer_rows(server, fmt::format(fmt::runtime(kSearchTranscriptionsSql), quote_doubled(params.query)),
                  params.limit.value_or(20)));
}

// Both values have defaults: 24 hours and 50 rows. The hours go into the statement as a number, so
// no quoting is needed.
boost::asio::awaitable<ToolOutcome> list_recent_items_tool(const McpToolServer& server,
                                                           ListRecentItemsParams params) {
  auto note = co_await refresh_voice_memos(server);
  co_return answer_with_refresh_note(
      std::move(note),
      answer_rows(server, fmt::format(fmt::runtime(kListRecentItemsSql), params.hours.value_or(24)),
                  params.limit.value_or(50)));
}

// Takes no limit from the agent; the list is cut at 100 rows, latest captures first.
boost::asio::awaitable<ToolOutcome> get_pending_items_tool(const McpToolServer& server) {
  auto note = co_await refresh_voice_memos(server);
  co_return answer_with_refresh_note(std::move(note),
                                     answer_rows(server, std::string(kPendingItemsSql), 100));
}

}  // namespace tavrin::mcp
