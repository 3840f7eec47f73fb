/*
 * Turns a caller's own SELECT or a set of structured filters into one SQL statement, runs it on
 * the registry index and answers with the rows as JSON text. run_query_assets settles the
 * statement first, so a refused query or a call without filters ends before the index is opened.
 * With both coordinates given, near_point_answer wraps the statement and measures distances
 * itself; otherwise run_registry_query applies the cap. Both paths end in rows_answer, which adds
 * a note when rows were left out. A failure to open the index is a protocol error, while a bad
 * statement is a tool result marked as an error.
 */
#include "mcp/tools/query_assets.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "mcp/tool_results.h"
#include "mcp/tool_support/registry_query.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::mcp {

namespace {

constexpr std::uint32_t kDefaultRowCap = 100;
constexpr double kDefaultRadiusMeters = 500.0;
constexpr double kDegreesToRadians = 0.017453292519943295;
// The diameter, not the radius, so the factor 2 of the haversine formula is already in it.
constexpr double kEarthDiameterMeters = 12742000.0;
// Rows read per row of the cap, since many may lie outside the radius: a cap of 100 reads at most
// 1000 rows with coordinates.
constexpr std::uint64_t kNearPointFetchFactor = 10;

constexpr std::array<std::string_view, 14> kForbiddenKeywords = {
    "INSERT",  "UPDATE", "DELETE", "DROP",   "ALTER", "CREATE", "TRUNCATE",
    "REPLACE", "MERGE",  "ATTACH", "DETACH", "COPY",  "EXPORT", "IMPORT"};

constexpr std::string_view kNoFilters =
    "query_assets called with no `query` and no structured filters. Pass at least one of: date_from, "
    "date_to, person, caption_contains, item_type, identity_id, has_location, device_make, device_model "
    "\u2014 or pass a raw SELECT in `query`.";

// Expects `upper` in capitals already, as the comparison is by exact bytes. A keyword counts at
// the very start or after a space, newline or tab, and must have a space behind it: "\tDROP " is
// found, "CREATEDATE" is not.
bool keyword_found(std::string_view upper, std::string_view keyword) {
  if (upper.starts_with(keyword) && upper.substr(keyword.size()).starts_with(' ')) return true;
  for (char before : {' ', '\n', '\t'}) {
    const std::string needle = std::string(1, before) + std::string(keyword) + " ";
    if (upper.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

// A present but empty text filter counts as absent.
const std::string* filter_text(const std::optional<std::string>& value) {
  // The pointer looks into the caller's optional and is valid only as long as that is.
  return value && !value->empty() ? &*value : nullptr;
}

// The rows, and the more-rows note when some were left out: it names the cap, or the rows shown
// when the answer's size left out rows the cap would have taken.
CallToolResult rows_answer(std::string json, bool more_rows, std::size_t shown_count) {
  auto content = nlohmann::json::array({text_item(std::move(json))});
  if (more_rows) content.push_back(text_item(more_rows_note(shown_count)));
  return tool_result(std::move(content));
}

// Great-circle distance from degrees. A step of 0.000135 degrees due north gives about 15.0 m.
double haversine_meters(double lat0, double lon0, double lat, double lon) {
  const double dlat = std::sin((lat - lat0) * kDegreesToRadians / 2);
  const double dlon = std::sin((lon - lon0) * kDegreesToRadians / 2);
  const double a =
      dlat * dlat + std::cos(lat0 * kDegreesToRadians) * std::cos(lat * kDegreesToRadians) * dlon * dlon;
  return kEarthDiameterMeters * std::asin(std::sqrt(a));
}

// A row kept by the near-point form: its distance, its place in the statement's order (which
// breaks ties, as a stable sort would) and its rendered text.
struct NearRow {
  // In metres, rounded to one decimal like the `distance_m` the caller sees.
  double distance = 0;
  std::uint64_t seq = 0;
  RenderedRow rendered;
};
// Serves as the heap's less-than, which puts the farthest row on top. `seq` differs between rows,
// so no two compare equal and the order is fully determined.
bool nearer(const NearRow& a, const NearRow& b) {
  return a.distance < b.distance || (a.distance == b.distance && a.seq < b.seq);
}

// The near-point form: the statement is wrapped, so any statement that exposes latitude and
// longitude works whatever clause it ends in, and only rows with coordinates are fetched. The
// nearest rows are kept in a heap, the farthest leaving it whenever the cap or the answer's byte
// budget is passed, so memory stays near the budget however many rows the statement gives.
CallToolResult near_point_answer(RegistryConnection& registry, std::string_view statement,
                                 const QueryAssetsParams& params, std::uint32_t cap) {
  // Trimmed so that a closing semicolon is the last character and can be removed; inside the
  // parentheses below it would be a syntax error.
  std::string_view body = text::trim(statement);
  while (body.ends_with(';')) body.remove_suffix(1);
  // Widened before multiplying, because a large 32-bit cap times ten would overflow.
  const std::uint64_t fetch = std::uint64_t{cap} * kNearPointFetchFactor;
  // The newline before the closing parenthesis ends a trailing "--" comment in the statement,
  // which would otherwise swallow the rest of the wrapper.
  const std::string sql = fmt::format(
      "SELECT * FROM ({}\n) WHERE latitude IS NOT NULL AND longitude IS NOT NULL LIMIT {}", body, fetch);
  auto prepared = registry.prepare_query(sql);
  if (!prepared) return error_result("SQL error: " + prepared.error().outermost());
  if (auto unbound = unbound_parameters_error(*prepared)) return error_result("Query error: " + *unbound);

  const double lat0 = *params.latitude;
  const double lon0 = *params.longitude;
  const double radius = params.radius_meters.value_or(kDefaultRadiusMeters);
  std::vector<NearRow> heap;  // the farthest kept row on top
  // Counts the frame from the start, so the budget covers it along with the rows.
  std::size_t used = kRegistryRowsFrame;
  bool left_out = false;
  bool over_size = false;
  std::uint64_t scanned = 0;
  for (;;) {
    // A failure while stepping ends the scan; what was read still counts.
    auto more = prepared->step();
    if (!more || !*more) break;
    ++scanned;
    nlohmann::json row = registry_row_json(*prepared);
    auto lat = row.find("latitude");
    auto lon = row.find("longitude");
    // JSON keys are case-sensitive while SQL column names are not: a column returned as LATITUDE
    // passes the WHERE above but is skipped here. Such a row still counts in `scanned`.
    if (lat == row.end() || lon == row.end() || !lat->is_number() || !lon->is_number()) continue;
    const double d = haversine_meters(lat0, lon0, lat->get<double>(), lon->get<double>());
    // Written as a negation so that a NaN distance is dropped too. A row exactly on the radius
    // stays.
    if (!(radius >= d)) continue;
    row["distance_m"] = std::round(d * 10) / 10;
    // Ranks by the rounded distance, so rows that agree to 0.1 m are ties and keep the statement's
    // order. The radius test above used the exact value.
    NearRow near{row["distance_m"].get<double>(), scanned, {}};
    // With a full heap, a row no nearer than the farthest kept one is dropped before the cost of
    // rendering it. The empty test comes before front(), which must not be called on an empty
    // heap, as a cap of 0 would give.
    if (heap.size() >= cap && (heap.empty() || !nearer(near, heap.front()))) {
      left_out = true;
      continue;
    }
    auto rendered = render_registry_row(row);
    if (!rendered) return error_result("JSON error: " + rendered.error().to_string());
    near.rendered = std::move(*rendered);
    used += near.rendered.wire_size;
    heap.push_back(std::move(near));
    std::push_heap(heap.begin(), heap.end(), nearer);
    // One large row can push out several, or itself, and a row bigger than the whole budget leaves
    // the heap empty.
    while (!heap.empty() && (heap.size() > cap || used > kRegistryRowsBudget)) {
      // Within the cap, the byte budget alone forces the removal, so the note must give the number
      // of rows shown and not the cap.
      if (heap.size() <= cap) over_size = true;
      // Moves the farthest row to the back, where its size can be subtracted before it is removed.
      std::pop_heap(heap.begin(), heap.end(), nearer);
      used -= heap.back().rendered.wire_size;
      heap.pop_back();
      left_out = true;
    }
  }
  // Needs the same comparison the heap was built with; the result runs from nearest to farthest.
  std::sort_heap(heap.begin(), heap.end(), nearer);
  std::vector<std::string> texts;
  texts.reserve(heap.size());
  for (auto& row : heap) texts.push_back(std::move(row.rendered.text));
  // Reaching the LIMIT means that unread rows may exist. A cap of 5 reads up to 50 rows, and at 50
  // the note appears even if none was dropped. With a cap of 0 it appears as well, since 0 >= 0.
  const bool more_rows = left_out || scanned >= fetch;
  return rows_answer(join_registry_rows(texts), more_rows, over_size ? texts.size() : cap);
}

}  // namespace

std::optional<std::string> refuse_query_statement(std::string_view query) {
  const std::string upper = text::to_upper(query);
  // The whole text is searched, string literals included, so 'a delete here' is refused while
  // 'DELETE' right inside its quotes is not. The order of the list, not of the text, decides which
  // keyword is reported.
  for (std::string_view keyword : kForbiddenKeywords)
    if (keyword_found(upper, keyword))
      return fmt::format("Only SELECT queries are allowed. Found: {}", keyword);
  std::string_view start = text::trim_start(upper);
  if (!start.starts_with("SELECT") && !start.starts_with("WITH"))
    return "Query must start with SELECT or WITH";
  return std::nullopt;
}

std::optional<std::string> structured_query_statement(const QueryAssetsParams& p) {
  std::vector<std::string> clauses;
  // Quotes are doubled because the value goes inside an SQL literal: O'Brien becomes '%O''Brien%'.
  // fmt::runtime is needed as the form is an argument and not a compile-time constant.
  auto add = [&](const std::optional<std::string>& value, std::string_view form) {
    if (const std::string* text = filter_text(value))
      clauses.push_back(fmt::format(fmt::runtime(form), quote_doubled(*text)));
  };
  // A bare date means midnight UTC: 2024-01-02 becomes 1704153600. Text that SQLite can't read as
  // a date gives NULL, and then no row matches.
  add(p.date_from, "captured_at >= CAST(strftime('%s', '{}') AS INTEGER)");
  add(p.date_to, "captured_at <= CAST(strftime('%s', '{}') AS INTEGER)");
  add(p.person, "people IS NOT NULL AND people LIKE '%{}%' COLLATE NOCASE");
  add(p.caption_contains, "caption IS NOT NULL AND caption LIKE '%{}%' COLLATE NOCASE");
  add(p.item_type, "item_type = '{}'");
  add(p.identity_id, "identity_id = '{}'");
  // Both values filter, unlike an empty text: false selects rows that lack either coordinate, and
  // just an absent value adds nothing.
  if (p.has_location)
    clauses.emplace_back(*p.has_location ? "latitude IS NOT NULL AND longitude IS NOT NULL"
                                         : "(latitude IS NULL OR longitude IS NULL)");
  add(p.device_make, "device_make IS NOT NULL AND device_make LIKE '%{}%' COLLATE NOCASE");
  add(p.device_model, "device_model IS NOT NULL AND device_model LIKE '%{}%' COLLATE NOCASE");
  // A point and radius are not filters here, so coordinates alone still end in the no-filters
  // error.
  if (clauses.empty()) return std::nullopt;
  std::string where;
  for (const auto& clause : clauses) where += (where.empty() ? "" : " AND ") + clause;
  // Selects latitude and longitude under these very names, which the near-point form relies on.
  // Newest first, so a plain capped answer keeps the latest items.
  return fmt::format(
      "SELECT file_path, item_type, datetime(captured_at, 'unixepoch') as captured_date, status, caption, "
      "people, locality, location_name, device_make, device_model, latitude, longitude, identity_id FROM "
      "registry_items WHERE {} ORDER BY captured_at DESC",
      where);
}

ToolOutcome run_query_assets(const McpToolServer& server, const QueryAssetsParams& params) {
  const std::uint32_t cap = params.limit.value_or(kDefaultRowCap);
  std::string statement;
  // A present query wins over the filters even when it is empty; the guard then refuses it for its
  // missing SELECT or WITH.
  if (params.query) {
    if (auto refused = refuse_query_statement(*params.query)) return error_result(std::move(*refused));
    statement = *params.query;
  } else {
    auto built = structured_query_statement(params);
    if (!built) return error_result(std::string(kNoFilters));
    statement = std::move(*built);
  }
  auto registry = open_registry_for_tool(server.index_path);
  if (!registry) return internal_error(registry.error().to_string());
  // One coordinate alone is ignored, and so is a radius without a point.
  if (params.latitude && params.longitude) return near_point_answer(*registry, statement, params, cap);
  auto output = run_registry_query(*registry, statement, cap);
  if (!output) return error_result(output.error().to_string());
  const std::size_t shown = output->over_size ? output->rows : cap;
  return rows_answer(std::move(output->json), output->truncated, shown);
}

boost::asio::awaitable<ToolOutcome> query_assets(const McpToolServer& server, QueryAssetsParams params) {
  // `params` is the coroutine's own copy, but `server` is a reference that the caller must keep
  // alive until the coroutine has finished.
  co_return utils::run_blocking([&] { return run_query_assets(server, params); });
}

}  // namespace tavrin::mcp
