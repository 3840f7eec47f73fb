/*
 * Reads the time entries or breadcrumbs of a range of local days from registry_items.
 * rows_in_range builds the SQL and steps through it under the connection lock; read_row decodes
 * each row and to_item shapes it into a TimelineItem. Kind carries the differences between the two
 * sorts of row through all three. The public functions choose the kind and whether the hours stay
 * beside the item.
 */
#include "services/registry_index/queries/time_entry_reads.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "services/registry_index/queries/local_day.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

using utils::sqlite::Statement;

enum class Kind { time_entry, breadcrumb };

// A decoded row before it is shaped. category stays unset for a breadcrumb, whose SELECT does not
// ask for it.
struct RangeRow {
  std::string file_path;
  std::optional<double> captured_at, hours;
  std::optional<std::string> client, project, category, text, log_name;
};

// Columns are read by position, col moving on with each read, so the reads must keep the order of
// the SELECT in rows_in_range. A column added there needs its read at the same place here.
Result<RangeRow> read_row(const Statement& st, Kind kind) {
  RangeRow r;
  int col = 0;
  auto path = st.text(col++);
  if (!path) return fail(path.error());
  r.file_path = std::move(*path);
  auto number = [&](std::optional<double>& out) -> Result<> {
    auto v = st.optional_number(col++);
    if (!v) return fail(v.error());
    out = *v;
    return {};
  };
  auto text = [&](std::optional<std::string>& out) -> Result<> {
    auto v = st.optional_text(col++);
    if (!v) return fail(v.error());
    out = std::move(*v);
    return {};
  };
  // Each read runs only if the one before it succeeded, so the first error is the one returned.
  // Reading a category for a breadcrumb would shift the hours and all later columns by one.
  Result<> ok = number(r.captured_at);
  if (ok) ok = text(r.client);
  if (ok) ok = text(r.project);
  if (ok && kind == Kind::time_entry) ok = text(r.category);
  if (ok) ok = number(r.hours);
  if (ok) ok = text(r.text);
  if (ok) ok = text(r.log_name);
  if (!ok) return fail(ok.error());
  return r;
}

// A missing field may be stored as NULL or as an empty string; both count as absent.
bool present(const std::optional<std::string>& s) {
  return s && !s->empty();
}

TimelineItem to_item(RangeRow r, Kind kind) {
  const bool entry = kind == Kind::time_entry;
  TimelineItem item;
  // The part after the last # tells the entries of one log apart: "/l/work/data.json#entry-0" in
  // log "work" gives "time-entry-work-entry-0". A path without # goes into the id whole.
  const auto hash = r.file_path.rfind('#');
  const auto tail = hash == std::string::npos ? r.file_path : r.file_path.substr(hash + 1);
  item.id =
      fmt::format("{}{}-{}", entry ? "time-entry-" : "breadcrumb-", r.log_name.value_or("unknown"), tail);
  item.type = entry ? "time_entry" : "breadcrumb";
  item.status = "done";
  item.processed = true;
  if (r.captured_at) {
    // The date comes from seconds, the timestamp from milliseconds. Scaling before the conversion
    // to an integer keeps fractions: 100.25 becomes 100250.
    const auto secs = saturating_int64(*r.captured_at);
    item.date = local_date_text(secs).value_or(today_local_date_text());
    item.timestamp = saturating_int64(*r.captured_at * 1000.0);
  } else {
    item.date = "unknown";
  }
  std::vector<std::string> parts;
  if (entry) {
    item.title = r.log_name.value_or("Time Entry");
    for (auto* part : {&r.client, &r.project, &r.category})
      if (present(*part)) parts.push_back(**part);
    // A time entry shows its hours even at 0, as "0.00h"; a breadcrumb shows them only above 0.
    // Client Acme, project Site, category dev and 1.5 hours give "Acme / Site / dev / 1.50h".
    if (r.hours) parts.push_back(fmt::format("{:.2f}h", *r.hours));
    item.life_domains = std::vector<std::string>{"Career"};
  } else {
    item.title = r.client.value_or("Breadcrumb");
    if (present(r.project)) parts.push_back(*r.project);
    if (r.hours && *r.hours > 0) parts.push_back(fmt::format("{:.1f}h", *r.hours));
  }
  // With no parts the description stays unset rather than becoming an empty string.
  if (!parts.empty()) item.description = fmt::format("{}", fmt::join(parts, " / "));
  item.transcription = std::move(r.text);
  item.file_path = std::move(r.file_path);
  item.is_from_current_identity = true;
  item.is_accessible = true;
  return item;
}

Result<std::vector<TimeEntryHours>> rows_in_range(const RegistryIndex& index, Kind kind,
                                                  const std::optional<std::string>& start_date,
                                                  const std::optional<std::string>& end_date) {
  const bool entry = kind == Kind::time_entry;
  std::string where = entry ? "item_type = 'time_entry'" : "item_type = 'breadcrumb'";
  // Any bound also shuts out rows whose captured_at is NULL, as a comparison with NULL is not
  // true. Without bounds they are returned last, since SQLite sorts NULL lowest.
  if (start_date)
    if (auto from = local_midnight_seconds(*start_date))
      where += fmt::format(" AND captured_at >= {}", *from);
  // The bound is the midnight after end_date, itself excluded, so an end of "2024-03-10" takes in
  // everything before 2024-03-11 begins.
  if (end_date)
    if (auto to = local_midnight_seconds(*end_date, 1)) where += fmt::format(" AND captured_at < {}", *to);
  const auto sql = fmt::format(
      "SELECT file_path, captured_at AS captured_at_epoch, time_client, time_project, {}time_hours, "
      "time_text, "
      "time_log_name FROM registry_items WHERE {} ORDER BY captured_at DESC",
      entry ? "time_category, " : "", where);
  const std::string_view warning =
      entry ? "Failed to parse time entry row: " : "Failed to parse breadcrumb row: ";

  auto lock = index.lock();
  // Not cached: the day bounds are written into the text.
  auto st = lock.db().prepare(sql);
  if (!st) return fail(st.error());
  std::vector<TimeEntryHours> items;
  while (true) {
    auto more = st->step();
    // An error while stepping ends the read with a warning, and the rows gathered so far are
    // returned as a success.
    if (!more) {
      TV_WARN(kLog, "{}{}", warning, more.error().to_string());
      break;
    }
    if (!*more) break;
    auto row = read_row(*st, kind);
    if (!row) {
      TV_WARN(kLog, "{}{}", warning, row.error().to_string());
      continue;
    }
    // Copied out first, because to_item consumes the row.
    const auto hours = row->hours;
    items.push_back({to_item(std::move(*row), kind), hours});
  }
  return items;
}

Result<std::vector<TimelineItem>> items_in_range(const RegistryIndex& index, Kind kind,
                                                 const std::optional<std::string>& start_date,
                                                 const std::optional<std::string>& end_date) {
  auto rows = rows_in_range(index, kind, start_date, end_date);
  if (!rows) return fail(std::move(rows.error()));
  std::vector<TimelineItem> items;
  items.reserve(rows->size());
  for (auto& row : *rows) items.push_back(std::move(row.item));
  return items;
}

}  // namespace

Result<std::vector<TimelineItem>> registry_time_entries_in_range(const RegistryIndex& index,
                                                                 const std::optional<std::string>& start_date,
                                                                 const std::optional<std::string>& end_date) {
  return items_in_range(index, Kind::time_entry, start_date, end_date);
}

Result<std::vector<TimeEntryHours>> registry_time_entry_hours_in_range(
    const RegistryIndex& index, const std::optional<std::string>& start_date,
    const std::optional<std::string>& end_date) {
  return rows_in_range(index, Kind::time_entry, start_date, end_date);
}

Result<std::vector<TimelineItem>> registry_breadcrumbs_in_range(const RegistryIndex& index,
                                                                const std::optional<std::string>& start_date,
                                                                const std::optional<std::string>& end_date) {
  return items_in_range(index, Kind::breadcrumb, start_date, end_date);
}

}  // namespace tavrin::services
