#include "workers/time_rollups/rollup_texts.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace tavrin::workers::time_rollups {

namespace {

struct Totals {
  double tracked = 0;
  double reported = 0;
  std::uint64_t count = 0;
  void add(const CompactEntry& e) {
    tracked += e.tracked_mins;
    reported += e.reported_mins;
    count += e.entry_count;
  }
};

void append_uint(std::string& out, std::uint64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void append_int(std::string& out, int value) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void append_two_digits(std::string& out, unsigned value) {
  if (value < 10) out += '0';
  append_uint(out, value);
}

// The common case of append_fixed: up to two decimals of a value below 10^12. `value` times the
// scale is `p` plus `err` exactly, so rounding p to an integer rounds the exact product too, except
// at a tie of p, which err settles. False where to_chars must do it.
bool append_fixed_quick(std::string& out, double value, int decimals) {
  static constexpr double kScale[] = {1, 10, 100};
  static constexpr std::uint64_t kUnit[] = {1, 10, 100};
  if (decimals < 0 || decimals > 2 || !(std::fabs(value) < 1e12)) return false;
  const double scale = kScale[decimals];
  const double p = value * scale;
  const double err = std::fma(value, scale, -p);
  const double below = std::floor(p);
  double rounded = std::nearbyint(p);                                       // ties to even
  if (p == below + 0.5 && err != 0) rounded = err > 0 ? below + 1 : below;  // both sides exact
  if (std::signbit(value)) out += '-';
  const auto n = static_cast<std::uint64_t>(std::fabs(rounded));
  append_uint(out, n / kUnit[decimals]);
  if (decimals == 0) return true;
  out += '.';
  const auto frac = static_cast<unsigned>(n % kUnit[decimals]);
  if (decimals == 2) {
    append_two_digits(out, frac);
  } else {
    out += static_cast<char>('0' + frac);
  }
  return true;
}

void append_fixed(std::string& out, double value, int decimals) {
  if (append_fixed_quick(out, value, decimals)) return;
  // to_chars rounds the exact binary value, ties to even: never a half-up formatter.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec == std::errc())
    out.append(buf, end);
  else
    out += fmt::format("{}", value);
}

void append_date(std::string& out, const timefmt::Date& d) {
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

// client, project, category as indexes into the sorted names: ordering them orders the texts.
struct NameKey {
  std::uint32_t client = 0, project = 0, category = 0;
  auto operator<=>(const NameKey&) const = default;
};
NameKey names_of(const CompactEntry& e) {
  return {e.client, e.project, e.category};
}

constexpr std::string_view kDayHeader =
    "date,hour,client,project,category,tracked_mins,reported_mins,entry_count";
constexpr std::string_view kDayTotalsHeader =
    "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count";
constexpr std::string_view kWeeklyHeader =
    "year,week,week_start,client,project,category,tracked_mins,reported_mins,entry_count";
constexpr std::string_view kMonthlyHeader =
    "year,month,month_start,client,project,category,tracked_mins,reported_mins,entry_count";

// Where the texts go: each file is built in one reused buffer and handed on at once.
struct Out {
  Out(RollupSink& to, const std::vector<std::string>& all, std::string& room)
      : sink(to), names(all), text(room) {
    fields.reserve(names.size());
    for (const auto& n : names) fields.push_back(csv_field(n));
  }
  RollupSink& sink;
  const std::vector<std::string>& names;
  std::vector<std::string> fields;  // each name as a CSV field
  std::string name;
  std::string& text;
  bool stopped = false;
  void put() {
    if (!stopped && !sink.put(name, text)) stopped = true;
  }
  void append_row_end(const NameKey& n, const Totals& t) {
    text += ',';
    text += fields[n.client];
    text += ',';
    text += fields[n.project];
    text += ',';
    text += fields[n.category];
    text += ',';
    append_fixed(text, t.tracked, 1);
    text += ',';
    append_fixed(text, t.reported, 1);
    text += ',';
    append_uint(text, t.count);
  }
};

// One day's hourly entries (already in row order): its CSV and its note.
void day_files(const timefmt::Date& date, const CompactEntry* first, const CompactEntry* last, Out& out) {
  const std::string d = date_text(date);
  Totals sum;
  std::string& csv = out.text;
  csv.assign(kDayHeader);
  for (auto* e = first; e != last; ++e) {
    sum.add(*e);
    csv += '\n';
    csv += d;
    csv += ',';
    append_uint(csv, e->hour);
    out.append_row_end(names_of(*e), Totals{e->tracked_mins, e->reported_mins, e->entry_count});
  }
  out.name.assign("by-day/").append(d).append(".csv");
  out.put();
  std::string& note = out.text;
  note.clear();
  const std::string t1 = fixed(sum.tracked, 1), t2 = fixed(sum.tracked / 60, 2);
  const std::string p1 = fixed(sum.reported, 1), p2 = fixed(sum.reported / 60, 2);
  fmt::format_to(
      std::back_inserter(note),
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
    note += out.names[e->client];
    note += " | ";
    note += out.names[e->project];
    note += " | ";
    note += out.names[e->category];
    note += " | ";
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
  NameKey names;
  Totals totals;
};

// Day totals in row order: date, then client, project, category, one day at a time. The entries
// are sorted by date, so each day is one run of them; a day has few names, kept in a small sorted
// list and summed in entry order.
class DayTotals {
 public:
  explicit DayTotals(const std::vector<CompactEntry>& entries)
      : at_(entries.data()), end_(at_ + entries.size()) {}
  // The next day's totals, or an empty list after the last day.
  const std::vector<DayTotal>& next() {
    day_.clear();
    for (const CompactEntry* first = at_; at_ != end_ && at_->date == first->date; ++at_) {
      const NameKey key = names_of(*at_);
      auto it = std::lower_bound(day_.begin(), day_.end(), key,
                                 [](const DayTotal& a, const NameKey& k) { return a.names < k; });
      if (it == day_.end() || it->names != key) it = day_.insert(it, {at_->date, key, Totals{}});
      it->totals.add(*at_);
    }
    return day_;
  }

 private:
  const CompactEntry* at_;
  const CompactEntry* end_;
  std::vector<DayTotal> day_;
};

// Day totals grouped by ISO week or calendar month, one CSV per group. Both only grow with the
// date, so each group is a run of whole days, and the runs come in the groups' order.
template <class GroupOf, class NameOf>
void period_files(const std::vector<CompactEntry>& entries, GroupOf group_of, NameOf name_of, Out& out) {
  DayTotals days(entries);
  const std::vector<DayTotal>* day = &days.next();
  while (!day->empty() && !out.stopped) {
    const auto group = group_of(day->front().date);
    std::string& csv = out.text;
    csv.assign(kDayTotalsHeader);
    for (; !day->empty() && group_of(day->front().date) == group; day = &days.next())
      for (const DayTotal& row : *day) {
        csv += '\n';
        append_date(csv, row.date);
        csv += ',';
        csv += weekday_abbreviation(row.date);
        out.append_row_end(row.names, row.totals);
      }
    out.name.clear();
    name_of(group, out.name);
    out.put();
  }
}

// A row of a by-year file: year, week or month number, its start date, names and totals.
void append_year_row(Out& out, int year, int number, const timefmt::Date& start, const NameKey& names,
                     const Totals& totals) {
  out.text += '\n';
  append_int(out.text, year);
  out.text += ',';
  append_int(out.text, number);
  out.text += ',';
  append_date(out.text, start);
  out.append_row_end(names, totals);
}

// Each key sums its entries in their order.
using YearKey = YearRowKey;
NameKey names_of(const YearKey& k) {
  return {k.client, k.project, k.category};
}

// Sorts the keys. Numbers are small (weeks up to 53, months up to 12): the keys are first placed
// by number, keeping their order, then each number's run is sorted on its own.
void sort_year_keys(std::vector<YearKey>& keys, std::vector<YearKey>& spare) {
  constexpr int kNumbers = 54;
  std::array<std::uint32_t, kNumbers + 1> start{};
  for (const auto& k : keys) {
    if (k.number < 0 || k.number >= kNumbers) return std::sort(keys.begin(), keys.end());
    ++start[static_cast<std::size_t>(k.number) + 1];
  }
  for (std::size_t n = 1; n <= kNumbers; ++n) start[n] += start[n - 1];
  spare.resize(keys.size());
  std::array<std::uint32_t, kNumbers + 1> at = start;
  for (const auto& k : keys) spare[at[static_cast<std::size_t>(k.number)]++] = k;
  for (std::size_t n = 0; n < kNumbers; ++n)
    std::sort(spare.begin() + start[n], spare.begin() + start[n + 1]);
  keys.swap(spare);
}

// The rows of one by-year file: per number and names, the totals and the earliest date.
template <class Row>
void year_rows(const CompactEntry* first, std::vector<YearKey>& keys, std::vector<YearKey>& spare, Row row) {
  sort_year_keys(keys, spare);
  for (std::size_t i = 0; i < keys.size();) {
    Totals totals;
    timefmt::Date start = first[keys[i].index].date;
    std::size_t j = i;
    for (; j < keys.size() && keys[j].number == keys[i].number && names_of(keys[j]) == names_of(keys[i]);
         ++j) {
      const CompactEntry& e = first[keys[j].index];
      totals.add(e);
      start = std::min(start, e.date);
    }
    row(keys[i], start, totals);
    i = j;
  }
}

void year_files(int year, const CompactEntry* first, const CompactEntry* last, Out& out,
                std::vector<YearKey>& keys, std::vector<YearKey>& spare) {
  keys.clear();
  keys.reserve(static_cast<std::size_t>(last - first));
  int week = 0;
  for (auto* e = first; e != last; ++e) {
    if (e == first || e->date != e[-1].date) week = iso_week(e->date).week;  // entries come day by day
    keys.push_back({week, e->client, e->project, e->category, static_cast<std::uint32_t>(e - first)});
  }
  out.text.assign(kWeeklyHeader);
  year_rows(first, keys, spare, [&](const YearKey& k, const timefmt::Date& start, const Totals& t) {
    append_year_row(out, year, k.number, start, names_of(k), t);
  });
  out.name.clear();
  fmt::format_to(std::back_inserter(out.name), "by-year/{}-weekly.csv", year);
  out.put();
  keys.clear();
  for (auto* e = first; e != last; ++e)
    keys.push_back(
        {e->date.month, e->client, e->project, e->category, static_cast<std::uint32_t>(e - first)});
  out.text.assign(kMonthlyHeader);
  year_rows(first, keys, spare, [&](const YearKey& k, const timefmt::Date&, const Totals& t) {
    append_year_row(out, year, k.number, {year, k.number, 1}, names_of(k), t);
  });
  out.name.clear();
  fmt::format_to(std::back_inserter(out.name), "by-year/{}-monthly.csv", year);
  out.put();
}

void pivot_text(const HourlyList& list, std::uint32_t CompactEntry::*dimension, std::string& text) {
  // The names this dimension uses, in byte order (the order of their indexes), and a column each.
  constexpr std::uint32_t kUnused = ~std::uint32_t{0};
  std::vector<std::uint32_t> column(list.names.size(), kUnused);
  for (const auto& e : list.entries) column[e.*dimension] = 0;
  std::vector<std::uint32_t> used;
  for (std::uint32_t id = 0; id < column.size(); ++id)
    if (column[id] != kUnused) {
      column[id] = static_cast<std::uint32_t>(used.size());
      used.push_back(id);
    }
  // The months with time come in order with the entries, one run each.
  std::vector<std::pair<int, int>> months;
  for (const auto& e : list.entries)
    if (months.empty() || months.back() != std::pair{e.date.year, e.date.month})
      months.emplace_back(e.date.year, e.date.month);
  // Cells by month row and name column: tracked hours, reported hours.
  std::vector<std::pair<double, double>> cells(used.size() * months.size());
  std::size_t row = 0;
  for (const auto& e : list.entries) {
    if (months[row] != std::pair{e.date.year, e.date.month}) ++row;
    auto& cell = cells[row * used.size() + column[e.*dimension]];
    // Each entry is divided before adding.
    cell.first += e.tracked_mins / 60;
    cell.second += e.reported_mins / 60;
  }
  text.assign("period");
  for (const std::uint32_t id : used) {
    text += ',';
    text += csv_field(list.names[id] + " (tracked_hrs)");
    text += ',';
    text += csv_field(list.names[id] + " (reported_hrs)");
  }
  for (std::size_t r = 0; r < months.size(); ++r) {
    text += '\n';
    append_int(text, months[r].first);
    text += '-';
    append_two_digits(text, static_cast<unsigned>(months[r].second));
    for (std::size_t col = 0; col < used.size(); ++col) {
      const auto& [tracked, reported] = cells[r * used.size() + col];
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

bool put_calendar_rollup_files(const HourlyList& list, RollupSink& sink) {
  TextRoom room;
  return put_calendar_rollup_files(list, sink, room);
}

bool put_calendar_rollup_files(const HourlyList& list, RollupSink& sink, TextRoom& room) {
  Out out(sink, list.names, room.text);
  // Room for the longest text at once: a row takes well under 64 bytes and no file has more rows
  // than there are entries. Room left unused is never touched.
  out.text.reserve(std::min<std::size_t>(list.entries.size() * 64 + 4096, std::size_t{1} << 26));
  const CompactEntry* begin = list.entries.data();
  const CompactEntry* end = begin + list.entries.size();
  // The list is sorted by date first, so each day is one run of entries already in row order.
  for (const CompactEntry* first = begin; first != end && !out.stopped;) {
    const CompactEntry* last = first;
    while (last != end && last->date == first->date) ++last;
    day_files(first->date, first, last, out);
    first = last;
  }
  if (out.stopped) return false;
  period_files(
      list.entries, iso_week,
      [](const IsoWeek& w, std::string& name) {
        fmt::format_to(std::back_inserter(name), "by-week/{}-W{:02}.csv", w.year, w.week);
      },
      out);
  period_files(
      list.entries,
      [](const timefmt::Date& d) {
        return std::pair{d.year, d.month};
      },
      [](const std::pair<int, int>& ym, std::string& name) {
        fmt::format_to(std::back_inserter(name), "by-month/{}-{:02}.csv", ym.first, ym.second);
      },
      out);
  for (const CompactEntry* first = begin; first != end && !out.stopped;) {
    const CompactEntry* last = first;
    while (last != end && last->date.year == first->date.year) ++last;
    year_files(first->date.year, first, last, out, room.keys, room.spare);
    first = last;
  }
  return !out.stopped;
}

bool put_pivot_rollup_files(const HourlyList& list, RollupSink& sink) {
  std::string text;
  Out out(sink, list.names, text);
  for (auto [name, dimension] : {std::pair{"pivot/clients-by-month.csv", &CompactEntry::client},
                                 std::pair{"pivot/projects-by-month.csv", &CompactEntry::project},
                                 std::pair{"pivot/categories-by-month.csv", &CompactEntry::category}}) {
    if (out.stopped) break;
    pivot_text(list, dimension, out.text);
    out.name = name;
    out.put();
  }
  return !out.stopped;
}

}  // namespace tavrin::workers::time_rollups
