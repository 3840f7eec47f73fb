#include "workers/time_rollups/rollup_texts.h"

#include <fmt/core.h>

#include <array>
#include <charconv>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace tavrin::workers::time_rollups {

namespace {

struct Totals {
  double tracked = 0;
  double reported = 0;
  std::uint64_t count = 0;
  void add(const HourlyEntry& e) {
    tracked += e.tracked_mins;
    reported += e.reported_mins;
    count += e.entry_count;
  }
};

std::string date_text(const timefmt::Date& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

std::string_view weekday_abbreviation(const timefmt::Date& d) {
  static constexpr std::array<std::string_view, 7> kNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return kNames[timefmt::weekday(d)];
}

struct IsoWeek {
  int year = 0;
  int week = 0;
  auto operator<=>(const IsoWeek&) const = default;
};

// Weeks begin on Monday; a week belongs to the year of its Thursday.
IsoWeek iso_week(const timefmt::Date& d) {
  const int iso_weekday = (timefmt::weekday(d) + 6) % 7 + 1;  // Monday 1 .. Sunday 7
  const timefmt::Date thursday = timefmt::civil_from_days(timefmt::days_since_epoch(d) + 4 - iso_weekday);
  return {thursday.year, (timefmt::day_of_year(thursday) - 1) / 7 + 1};
}

// client, project, category
using Names = std::tuple<std::string, std::string, std::string>;
Names names_of(const HourlyEntry& e) { return {e.client, e.project, e.category}; }

void append_names(std::string& out, const Names& n) {
  out += csv_field(std::get<0>(n));
  out += ',';
  out += csv_field(std::get<1>(n));
  out += ',';
  out += csv_field(std::get<2>(n));
}

void append_totals(std::string& out, const Totals& t) {
  out += fixed(t.tracked, 1);
  out += ',';
  out += fixed(t.reported, 1);
  out += ',';
  out += std::to_string(t.count);
}

constexpr std::string_view kDayHeader = "date,hour,client,project,category,tracked_mins,reported_mins,entry_count";
constexpr std::string_view kDayTotalsHeader =
    "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count";
constexpr std::string_view kWeeklyHeader =
    "year,week,week_start,client,project,category,tracked_mins,reported_mins,entry_count";
constexpr std::string_view kMonthlyHeader =
    "year,month,month_start,client,project,category,tracked_mins,reported_mins,entry_count";

// One day's hourly entries (already in row order): its CSV and its note.
void day_files(const timefmt::Date& date, const HourlyEntry* first, const HourlyEntry* last,
               std::vector<RollupFile>& out) {
  const std::string d = date_text(date);
  Totals sum;
  std::string csv(kDayHeader);
  std::string rows;
  for (auto* e = first; e != last; ++e) {
    sum.add(*e);
    csv += '\n';
    csv += d;
    csv += ',';
    csv += std::to_string(e->hour);
    csv += ',';
    append_names(csv, names_of(*e));
    csv += ',';
    append_totals(csv, Totals{e->tracked_mins, e->reported_mins, e->entry_count});
    rows += fmt::format("| {:02}:00 | {} | {} | {} | {}m | {}m |\n", e->hour, e->client, e->project, e->category,
                        fixed(e->tracked_mins, 0), fixed(e->reported_mins, 0));
  }
  const std::string t1 = fixed(sum.tracked, 1), t2 = fixed(sum.tracked / 60, 2);
  const std::string p1 = fixed(sum.reported, 1), p2 = fixed(sum.reported / 60, 2);
  std::string note = fmt::format(
      "---\ntype: time-rollup-day\ndate: \"{0}\"\ntracked_mins: {1}\nreported_mins: {3}\ntracked_hours: {2}\n"
      "reported_hours: {4}\nentry_count: {5}\n---\n\n# Time Rollup: {0}\n\n"
      "**Total Tracked:** {1} minutes ({2} hours)\n**Total Reported:** {3} minutes ({4} hours)\n\n"
      "## By Hour\n\n| Hour | Client | Project | Category | Tracked | Reported |\n"
      "|------|--------|---------|----------|---------|----------|\n",
      d, t1, t2, p1, p2, sum.count);
  note += rows;
  out.push_back({std::filesystem::path("by-day") / (d + ".csv"), std::move(csv)});
  out.push_back({std::filesystem::path("by-day") / (d + ".md"), std::move(note)});
}

using DayKey = std::tuple<timefmt::Date, std::string, std::string, std::string>;
using DayTotals = std::map<DayKey, Totals>;

// Day totals over every hour and data file, in row order: date, then client, project, category.
DayTotals day_totals(const std::vector<HourlyEntry>& entries) {
  DayTotals totals;
  for (const auto& e : entries) totals[DayKey{e.date, e.client, e.project, e.category}].add(e);
  return totals;
}

std::string day_totals_csv(const std::vector<const DayTotals::value_type*>& rows) {
  std::string csv(kDayTotalsHeader);
  for (const auto* row : rows) {
    const auto& [key, t] = *row;
    const auto& [date, client, project, category] = key;
    csv += '\n';
    csv += date_text(date);
    csv += ',';
    csv += weekday_abbreviation(date);
    csv += ',';
    append_names(csv, Names{client, project, category});
    csv += ',';
    append_totals(csv, t);
  }
  return csv;
}

// Day totals grouped by `Group` (ISO week or calendar month), one CSV per group.
template <class Group, class GroupOf, class NameOf>
void period_files(const DayTotals& totals, GroupOf group_of, NameOf name_of, std::vector<RollupFile>& out) {
  std::map<Group, std::vector<const DayTotals::value_type*>> groups;
  for (const auto& row : totals) groups[group_of(std::get<0>(row.first))].push_back(&row);
  for (const auto& [group, rows] : groups) out.push_back({name_of(group), day_totals_csv(rows)});
}

struct WeekTotals {
  Totals totals;
  timefmt::Date start;  // the earliest date summed in
};

void year_files(int year, const HourlyEntry* first, const HourlyEntry* last, std::vector<RollupFile>& out) {
  std::map<std::tuple<int, std::string, std::string, std::string>, WeekTotals> weeks;
  std::map<std::tuple<int, std::string, std::string, std::string>, Totals> months;
  for (auto* e = first; e != last; ++e) {
    auto [w, inserted] =
        weeks.try_emplace({iso_week(e->date).week, e->client, e->project, e->category}, WeekTotals{{}, e->date});
    w->second.totals.add(*e);
    if (e->date < w->second.start) w->second.start = e->date;
    months[{e->date.month, e->client, e->project, e->category}].add(*e);
  }
  std::string weekly(kWeeklyHeader);
  for (const auto& [key, w] : weeks) {
    const auto& [week, client, project, category] = key;
    weekly += fmt::format("\n{},{},{},", year, week, date_text(w.start));
    append_names(weekly, Names{client, project, category});
    weekly += ',';
    append_totals(weekly, w.totals);
  }
  std::string monthly(kMonthlyHeader);
  for (const auto& [key, t] : months) {
    const auto& [month, client, project, category] = key;
    monthly += fmt::format("\n{},{},{},", year, month, date_text({year, month, 1}));
    append_names(monthly, Names{client, project, category});
    monthly += ',';
    append_totals(monthly, t);
  }
  out.push_back({std::filesystem::path("by-year") / fmt::format("{}-weekly.csv", year), std::move(weekly)});
  out.push_back({std::filesystem::path("by-year") / fmt::format("{}-monthly.csv", year), std::move(monthly)});
}

std::string pivot_text(const std::vector<HourlyEntry>& entries, const std::string HourlyEntry::*dimension) {
  std::set<std::string> names;
  std::set<std::pair<int, int>> months;
  std::map<std::tuple<int, int, std::string>, std::pair<double, double>> hours;
  for (const auto& e : entries) {
    const std::string& name = e.*dimension;
    names.insert(name);
    months.insert({e.date.year, e.date.month});
    auto& cell = hours[{e.date.year, e.date.month, name}];
    // Each entry is divided before adding, so the sums match a spreadsheet's.
    cell.first += e.tracked_mins / 60;
    cell.second += e.reported_mins / 60;
  }
  std::string text = "period";
  for (const auto& name : names) {
    text += ',';
    text += csv_field(name + " (tracked_hrs)");
    text += ',';
    text += csv_field(name + " (reported_hrs)");
  }
  for (const auto& [year, month] : months) {
    text += fmt::format("\n{}-{:02}", year, month);
    for (const auto& name : names) {
      auto cell = hours.find({year, month, name});
      const auto [tracked, reported] = cell == hours.end() ? std::pair{0.0, 0.0} : cell->second;
      text += ',';
      text += fixed(tracked, 1);
      text += ',';
      text += fixed(reported, 1);
    }
  }
  return text;
}

}  // namespace

std::string fixed(double value, int decimals) {
  // to_chars rounds the exact binary value, ties to even: never a half-up formatter.
  std::array<char, 400> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf.data(), end);
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::vector<RollupFile> calendar_rollup_files(const std::vector<HourlyEntry>& entries) {
  std::vector<RollupFile> out;
  const HourlyEntry* begin = entries.data();
  const HourlyEntry* end = begin + entries.size();
  // The list is sorted by date first, so each day is one run of entries already in row order.
  for (const HourlyEntry* first = begin; first != end;) {
    const HourlyEntry* last = first;
    while (last != end && last->date == first->date) ++last;
    day_files(first->date, first, last, out);
    first = last;
  }
  const DayTotals totals = day_totals(entries);
  period_files<IsoWeek>(
      totals, iso_week,
      [](const IsoWeek& w) { return std::filesystem::path("by-week") / fmt::format("{}-W{:02}.csv", w.year, w.week); },
      out);
  period_files<std::pair<int, int>>(
      totals, [](const timefmt::Date& d) { return std::pair{d.year, d.month}; },
      [](const std::pair<int, int>& ym) {
        return std::filesystem::path("by-month") / fmt::format("{}-{:02}.csv", ym.first, ym.second);
      },
      out);
  for (const HourlyEntry* first = begin; first != end;) {
    const HourlyEntry* last = first;
    while (last != end && last->date.year == first->date.year) ++last;
    year_files(first->date.year, first, last, out);
    first = last;
  }
  return out;
}

std::vector<RollupFile> pivot_rollup_files(const std::vector<HourlyEntry>& entries) {
  const std::filesystem::path dir = "pivot";
  return {
      {dir / "clients-by-month.csv", pivot_text(entries, &HourlyEntry::client)},
      {dir / "projects-by-month.csv", pivot_text(entries, &HourlyEntry::project)},
      {dir / "categories-by-month.csv", pivot_text(entries, &HourlyEntry::category)},
  };
}

}  // namespace tavrin::workers::time_rollups
