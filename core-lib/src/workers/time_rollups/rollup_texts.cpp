/*
 * Turns hourly entries into the texts of CSV and Markdown files and hands each one, with its
 * relative name, to a sink. The calendar pass walks the entries in runs of one day, regroups day
 * totals by ISO week and by month, then walks runs of one year; the pivot pass builds one table of
 * months against names per dimension. The calendar pass needs entries sorted by date. One output
 * object carries the text buffer and a stop flag through each pass, so once the sink refuses a
 * file nothing more is put and the pass returns false.
 */
#include "workers/time_rollups/rollup_texts.h"

#include <fmt/core.h>

#include <array>
#include <charconv>
#include <iterator>
#include <map>
#include <set>
#include <algorithm>
#include <tuple>
#include <utility>

namespace tavrin::workers::time_rollups {

namespace {

// A running sum, in minutes; it also serves as the number part of a row, even for a single entry.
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

void append_uint(std::string& out, std::uint64_t value) {
  // The longest 64-bit value has 20 digits, so the conversion cannot run out of room and its error
  // code is not looked at.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void append_int(std::string& out, int value) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// Pads to at least two digits; a larger value is written in full, not cut.
void append_two_digits(std::string& out, unsigned value) {
  if (value < 10) out += '0';
  append_uint(out, value);
}

void append_fixed(std::string& out, double value, int decimals) {
  // to_chars rounds the exact binary value, ties to even: never a half-up formatter.
  char buf[400];
  // Exact ties show the rounding: 0.25 with one decimal gives 0.2, and 2.5 with none gives 2. The
  // largest double has 309 digits before the point, so 400 characters are enough for the one or
  // two decimals used here.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec == std::errc())
    out.append(buf, end);
  else
    out += fmt::format("{}", value);
}

void append_date(std::string& out, const timefmt::Date& d) {
  // Pads years 0 to 999 to four digits: 7 gets "000" and becomes 0007, 450 gets "0" and becomes
  // 0450. Other years are written as they are.
  if (d.year >= 0 && d.year < 1000) out.append(d.year < 10 ? "000" : d.year < 100 ? "00" : "0");
  append_int(out, d.year);
  out += '-';
  append_two_digits(out, static_cast<unsigned>(d.month));
  out += '-';
  append_two_digits(out, static_cast<unsigned>(d.day));
}

std::string date_text(const timefmt::Date& d) {
  std::string out;
  append_date(out, d);
  return out;
}

std::string_view weekday_abbreviation(const timefmt::Date& d) {
  static constexpr std::array<std::string_view, 7> kNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // The table starts at Sunday because weekday counts from Sunday as 0.
  return kNames[timefmt::weekday(d)];
}

struct IsoWeek {
  int year = 0;
  int week = 0;
  // Compares year before week, which gives the map of week groups its order in time.
  auto operator<=>(const IsoWeek&) const = default;
};

// Weeks begin on Monday; a week belongs to the year of its Thursday.
IsoWeek iso_week(const timefmt::Date& d) {
  const int iso_weekday = (timefmt::weekday(d) + 6) % 7 + 1;  // Monday 1 .. Sunday 7
  // Moves to the Thursday of the same week, which settles the year. Monday 2024-12-30 has weekday
  // 1, so three days are added, giving 2025-01-02; that is day 2 of its year, so the result is
  // week 1 of 2025.
  const timefmt::Date thursday = timefmt::civil_from_days(timefmt::days_since_epoch(d) + 4 - iso_weekday);
  return {thursday.year, (timefmt::day_of_year(thursday) - 1) / 7 + 1};
}

// client, project, category; views into the entries, which outlive every text built here.
using NameColumns = std::tuple<std::string_view, std::string_view, std::string_view>;
NameColumns names_of(const HourlyEntry& e) { return {e.client, e.project, e.category}; }

// Appends a plain name directly and builds a quoted copy only when the text needs one.
void append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos)
    out += text;
  else
    out += csv_field(text);
}

// Writes the six columns that the four headers below have in common at their end, starting with a
// comma, so the caller must already have written the leading columns. A change of order here has
// to be made in each header too.
void append_row_end(std::string& out, const NameColumns& n, const Totals& t) {
  out += ',';
  append_csv_field(out, std::get<0>(n));
  out += ',';
  append_csv_field(out, std::get<1>(n));
  out += ',';
  append_csv_field(out, std::get<2>(n));
  out += ',';
  append_fixed(out, t.tracked, 1);
  out += ',';
  append_fixed(out, t.reported, 1);
  out += ',';
  append_uint(out, t.count);
}

// Rows put their line break in front, so a header has none and the finished CSV does not end with
// one.
constexpr std::string_view kDayHeader = "date,hour,client,project,category,tracked_mins,reported_mins,entry_count";
constexpr std::string_view kDayTotalsHeader =
    "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count";
constexpr std::string_view kWeeklyHeader =
    "year,week,week_start,client,project,category,tracked_mins,reported_mins,entry_count";
constexpr std::string_view kMonthlyHeader =
    "year,month,month_start,client,project,category,tracked_mins,reported_mins,entry_count";

// Where the texts go: each file is built in one reused buffer and handed on at once.
struct Out {
  // Held by reference, so the sink must outlive this object.
  RollupSink& sink;
  std::string name;
  std::string text;
  bool stopped = false;
  // Offers the current name and text, so both must be set first. Once the sink has returned false
  // it is not called again, and later calls do nothing, which lets callers go on without checking
  // each time.
  void put() {
    if (!stopped && !sink.put(name, text)) stopped = true;
  }
};

// One day's hourly entries (already in row order): its CSV and its note.
void day_files(const timefmt::Date& date, const HourlyEntry* first, const HourlyEntry* last, Out& out) {
  const std::string d = date_text(date);
  Totals sum;
  std::string& csv = out.text;
  csv.assign(kDayHeader);
  // Entries are not merged here: two with the same hour and names stay two rows. The sum gathered
  // on the way is used by the note further down.
  for (auto* e = first; e != last; ++e) {
    sum.add(*e);
    csv += '\n';
    csv += d;
    csv += ',';
    append_uint(csv, e->hour);
    append_row_end(csv, names_of(*e), Totals{e->tracked_mins, e->reported_mins, e->entry_count});
  }
  out.name.assign("by-day/").append(d).append(".csv");
  out.put();
  // The same buffer as the CSV, which is gone from here on. This is why the CSV had to be put
  // first, and why a sink that needs a text after its call must copy it.
  std::string& note = out.text;
  note.clear();
  // Hours come from the unrounded minutes, not from the rounded text: 90 minutes are written as
  // 90.0 and 1.50.
  const std::string t1 = fixed(sum.tracked, 1), t2 = fixed(sum.tracked / 60, 2);
  const std::string p1 = fixed(sum.reported, 1), p2 = fixed(sum.reported / 60, 2);
  fmt::format_to(std::back_inserter(note),
                 "---\ntype: time-rollup-day\ndate: \"{0}\"\ntracked_mins: {1}\nreported_mins: {3}\ntracked_hours: {2}\n"
                 "reported_hours: {4}\nentry_count: {5}\n---\n\n# Time Rollup: {0}\n\n"
                 "**Total Tracked:** {1} minutes ({2} hours)\n**Total Reported:** {3} minutes ({4} hours)\n\n"
                 "## By Hour\n\n| Hour | Client | Project | Category | Tracked | Reported |\n"
                 "|------|--------|---------|----------|---------|----------|\n",
                 d, t1, t2, p1, p2, sum.count);
  for (auto* e = first; e != last; ++e) {
    note += "| ";
    append_two_digits(note, e->hour);
    note += ":00 | ";
    note += e->client;
    note += " | ";
    note += e->project;
    note += " | ";
    note += e->category;
    note += " | ";
    // Whole minutes in the table only; the CSV keeps one decimal.
    append_fixed(note, e->tracked_mins, 0);
    note += "m | ";
    append_fixed(note, e->reported_mins, 0);
    note += "m |\n";
  }
  out.name.assign("by-day/").append(d).append(".md");
  out.put();
}

// A day total: one date, client, project and category over every hour and data file.
struct DayTotal {
  timefmt::Date date;
  NameColumns names;
  Totals totals;
};

// Day totals in row order: date, then client, project, category. The entries are sorted by
// date, so each day is one run of them.
std::vector<DayTotal> day_totals(const std::vector<HourlyEntry>& entries) {
  std::vector<DayTotal> out;
  out.reserve(entries.size());
  std::map<NameColumns, Totals> day;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The hour is not part of the key, so entries of one day with equal names add up across hours.
    day[names_of(entries[i])].add(entries[i]);
    // Looks one entry ahead to find the end of a day. The test for the last entry comes first, so
    // the list is not read past its end and the last day is written out too.
    if (i + 1 == entries.size() || entries[i + 1].date != entries[i].date) {
      for (const auto& [names, totals] : day) out.push_back({entries[i].date, names, totals});
      day.clear();
    }
  }
  return out;
}

void day_totals_csv(const std::vector<const DayTotal*>& rows, std::string& csv) {
  csv.assign(kDayTotalsHeader);
  for (const DayTotal* row : rows) {
    csv += '\n';
    append_date(csv, row->date);
    csv += ',';
    csv += weekday_abbreviation(row->date);
    append_row_end(csv, row->names, row->totals);
  }
}

// Day totals grouped by `Group` (ISO week or calendar month), one CSV per group.
template <class Group, class GroupOf, class NameOf>
void period_files(const std::vector<DayTotal>& totals, GroupOf group_of, NameOf name_of, Out& out) {
  std::map<Group, std::vector<const DayTotal*>> groups;
  // The groups hold pointers into the totals, which must not change while the files are built.
  // Rows are added in list order, so each group stays sorted by date and names.
  for (const auto& row : totals) groups[group_of(row.date)].push_back(&row);
  for (const auto& [group, rows] : groups) {
    day_totals_csv(rows, out.text);
    out.name.clear();
    name_of(group, out.name);
    out.put();
  }
}

struct WeekTotals {
  Totals totals;
  timefmt::Date start;  // the earliest date summed in
};

// A row of a by-year file: year, week or month number, its start date, names and totals.
void append_year_row(std::string& out, int year, int number, const timefmt::Date& start, const NameColumns& names,
                     const Totals& totals) {
  out += '\n';
  append_int(out, year);
  out += ',';
  append_int(out, number);
  out += ',';
  append_date(out, start);
  append_row_end(out, names, totals);
}

void year_files(int year, const HourlyEntry* first, const HourlyEntry* last, Out& out) {
  // The keys sort by number first and by names second, which is the row order of both yearly
  // files.
  std::map<std::pair<int, NameColumns>, WeekTotals> weeks;
  std::map<std::pair<int, NameColumns>, Totals> months;
  int week = 0;
  for (auto* e = first; e != last; ++e) {
    // The first entry has no predecessor, so it is tested before looking back. The week is worked
    // out once per day rather than once per entry.
    if (e == first || e->date != e[-1].date) week = iso_week(e->date).week;  // entries come day by day
    // The start date is set only when the row is new; an existing row is returned unchanged. It is
    // the first date with an entry for these names, not the Monday: if they first appear on a
    // Wednesday, that Wednesday is written.
    auto [w, inserted] = weeks.try_emplace({week, names_of(*e)}, WeekTotals{{}, e->date});
    w->second.totals.add(*e);
    if (e->date < w->second.start) w->second.start = e->date;
    months[{e->date.month, names_of(*e)}].add(*e);
  }
  std::string& weekly = out.text;
  weekly.assign(kWeeklyHeader);
  for (const auto& [key, w] : weeks) append_year_row(weekly, year, key.first, w.start, key.second, w.totals);
  out.name.clear();
  fmt::format_to(std::back_inserter(out.name), "by-year/{}-weekly.csv", year);
  out.put();
  std::string& monthly = out.text;
  monthly.assign(kMonthlyHeader);
  // A month row gives the first of the month as its start, whatever days have entries.
  for (const auto& [key, t] : months) append_year_row(monthly, year, key.first, {year, key.first, 1}, key.second, t);
  out.name.clear();
  fmt::format_to(std::back_inserter(out.name), "by-year/{}-monthly.csv", year);
  out.put();
}

// Builds one table with a row per month and two columns per name. The member pointer picks which
// text of an entry names the columns, so one function serves clients, projects and categories.
// Without entries the text is just the word "period".
void pivot_text(const std::vector<HourlyEntry>& entries, const std::string HourlyEntry::*dimension,
                std::string& text) {
  // Few distinct names and months: gather them in sorted sets rather than sorting every entry's.
  std::set<std::string_view> name_set;
  // Year and month together, so January of two years gives two rows.
  std::set<std::pair<int, int>> month_set;
  for (const auto& e : entries) {
    name_set.insert(e.*dimension);
    month_set.emplace(e.date.year, e.date.month);
  }
  const std::vector<std::string_view> names(name_set.begin(), name_set.end());
  const std::vector<std::pair<int, int>> months(month_set.begin(), month_set.end());
  // Cells by month row and name column: tracked hours, reported hours.
  std::vector<std::pair<double, double>> cells(names.size() * months.size());
  for (const auto& e : entries) {
    // The search always hits, because both lists were gathered from these same entries. The cells
    // lie row after row: with three names, row 2 and column 1 is cell 2 * 3 + 1 = 7.
    const auto row = std::lower_bound(months.begin(), months.end(), std::pair{e.date.year, e.date.month}) - months.begin();
    const auto col = std::lower_bound(names.begin(), names.end(), std::string_view(e.*dimension)) - names.begin();
    auto& cell = cells[static_cast<std::size_t>(row) * names.size() + static_cast<std::size_t>(col)];
    // Each entry is divided before adding.
    cell.first += e.tracked_mins / 60;
    cell.second += e.reported_mins / 60;
  }
  text.assign("period");
  for (const auto& name : names) {
    text += ',';
    // Quoted after the suffix is added, so that the quotes enclose the whole heading: the name A,B
    // gives "A,B (tracked_hrs)" inside one pair.
    text += csv_field(std::string(name) + " (tracked_hrs)");
    text += ',';
    text += csv_field(std::string(name) + " (reported_hrs)");
  }
  for (std::size_t row = 0; row < months.size(); ++row) {
    text += '\n';
    append_int(text, months[row].first);
    text += '-';
    append_two_digits(text, static_cast<unsigned>(months[row].second));
    for (std::size_t col = 0; col < names.size(); ++col) {
      // A name without entries in a month keeps its zero cell and is written as 0.0, so every row
      // has the same number of columns.
      const auto& [tracked, reported] = cells[row * names.size() + col];
      text += ',';
      append_fixed(text, tracked, 1);
      text += ',';
      append_fixed(text, reported, 1);
    }
  }
}

}  // namespace

std::string fixed(double value, int decimals) {
  std::string out;
  append_fixed(out, value, decimals);
  return out;
}

// Quotes a text only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a "b" becomes "a ""b""". An empty text stays empty.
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

// Puts the day files, then weeks, months and years, and returns whether the sink took them all. An
// empty list puts nothing and returns true.
bool put_calendar_rollup_files(const std::vector<HourlyEntry>& entries, RollupSink& sink) {
  Out out{sink, {}, {}};
  const HourlyEntry* begin = entries.data();
  const HourlyEntry* end = begin + entries.size();
  // The list is sorted by date first, so each day is one run of entries already in row order.
  for (const HourlyEntry* first = begin; first != end && !out.stopped;) {
    // Finds the end of the run of equal dates. If a date came back later in the list, its files
    // would be put a second time under the same names, each with only part of the day.
    const HourlyEntry* last = first;
    while (last != end && last->date == first->date) ++last;
    day_files(first->date, first, last, out);
    first = last;
  }
  // Leaves before the day totals are worked out, since none of the later files could be put.
  if (out.stopped) return false;
  // Shared by the week and month files; its names are views into the entries.
  const std::vector<DayTotal> totals = day_totals(entries);
  period_files<IsoWeek>(
      totals, iso_week,
      [](const IsoWeek& w, std::string& name) { fmt::format_to(std::back_inserter(name), "by-week/{}-W{:02}.csv", w.year, w.week); },
      out);
  period_files<std::pair<int, int>>(
      totals, [](const timefmt::Date& d) { return std::pair{d.year, d.month}; },
      [](const std::pair<int, int>& ym, std::string& name) {
        fmt::format_to(std::back_inserter(name), "by-month/{}-{:02}.csv", ym.first, ym.second);
      },
      out);
  // Sorting by date also keeps each year together, so a year is one run just as a day is.
  for (const HourlyEntry* first = begin; first != end && !out.stopped;) {
    const HourlyEntry* last = first;
    while (last != end && last->date.year == first->date.year) ++last;
    year_files(first->date.year, first, last, out);
    first = last;
  }
  return !out.stopped;
}

// Puts its three tables even for an empty list, each then holding only its heading. Returns false
// as soon as the sink refuses one.
bool put_pivot_rollup_files(const std::vector<HourlyEntry>& entries, RollupSink& sink) {
  Out out{sink, {}, {}};
  for (auto [name, dimension] : {std::pair{"pivot/clients-by-month.csv", &HourlyEntry::client},
                                 std::pair{"pivot/projects-by-month.csv", &HourlyEntry::project},
                                 std::pair{"pivot/categories-by-month.csv", &HourlyEntry::category}}) {
    // Saves building a table that would not be put.
    if (out.stopped) break;
    pivot_text(entries, dimension, out.text);
    out.name = name;
    out.put();
  }
  return !out.stopped;
}

}  // namespace tavrin::workers::time_rollups
