/*
 * Turns days of health data into breadcrumb entries and five-minute tables, and imports an Apple
 * Health export through both. The import compares the export's fingerprint with the stored one; if
 * they differ it reads the days, builds entries and a table for each, sorts all entries by time,
 * merges them into the breadcrumb files and stores the new fingerprint last. Within a day, slots
 * that pass a threshold are chained into runs. Movement found on the way is remembered, so that
 * the heart rate step, which runs last, can leave it out.
 */
#include "services/importers/health_signals.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "base/error.h"
#include "base/log.h"
#include "services/importers/apple_health.h"
#include "services/importers/breadcrumb_time.h"
#include "services/importers/entry_order.h"
#include "services/importers/health_accumulator.h"
#include "services/vault_cache_dir.h"
#include "text/trim.h"
#include "time/rfc3339.h"
#include "time/strptime.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_hash.h"
#include "utils/files/file_io.h"

namespace tavrin::services::importers {
namespace {

constexpr std::string_view kSignalsLog = "tavrin::services::importers::health_signals";

// "<size> <modification time in ns> <content hash>" of an export.
Result<std::string> export_fingerprint(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return fail(ErrorKind::not_found, fmt::format("Apple Health export not found: {}", path.string()));
  auto hash = utils::hash_file_xxh3(path);
  if (!hash)
    return fail(hash.error().kind(),
                fmt::format("Failed to read {}: {}", path.string(), hash.error().outermost()));
  const std::int64_t mtime_ns =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  // All three parts must match for an export to count as unchanged, so a new modification time
  // alone causes another read.
  return fmt::format("{} {} {}", static_cast<std::int64_t>(st.st_size), mtime_ns, *hash);
}

// Where the fingerprint of a source's last imported export is kept: this machine's cache, not the
// vault, so it is never committed.
std::filesystem::path export_fingerprint_file(std::string_view source_id) {
  return services::vault_cache_dir() / "health-exports" / (std::string(source_id) + ".txt");
}

// A chain of selected slots: [start, end) in minutes of the local day.
struct Run {
  std::int64_t start;
  std::int64_t end;
  std::int64_t length() const { return end - start; }
};

// An activity found from its distance per slot. `gap` is how many slots may be missing within a
// run: with 2, or 10 minutes, slots at 10:00 and 10:15 join, because the first one ends at 10:05.
struct ActivityRow {
  std::string_view key;
  std::string_view label;
  double threshold;  // metres per slot
  int gap;           // slots
};
constexpr std::array<ActivityRow, 4> kActivities = {{
    {"cycle_m", "Cycling", 150.0, 2},
    {"swim_m", "Swimming", 25.0, 2},
    {"wheel_m", "Wheelchair", 100.0, 1},
    {"ski_m", "Snow sports", 200.0, 3},
}};

struct Column {
  std::string_view key;
  std::string_view label;
};
// The order here is the order of the table's columns; a column without data that day is left out.
constexpr std::array<Column, 9> kSumColumns = {{
    {"steps", "steps"},
    {"walk_m", "on foot m"},
    {"floors", "floors"},
    {"cycle_m", "cycling m"},
    {"swim_m", "swimming m"},
    {"push", "wheelchair pushes"},
    {"wheel_m", "wheelchair m"},
    {"ski_m", "snow sports m"},
    {"daylight_min", "daylight min"},
}};
constexpr std::array<Column, 3> kLevelColumns = {{
    {"hr", "heart bpm"},
    {"noise_db", "surroundings dB"},
    {"headphone_db", "headphones dB"},
}};

// Wraps into a single day: a run ending at minute 1440 prints 00:00, and -5 prints 23:55.
std::string hhmm_of_minute(std::int64_t minute) {
  std::int64_t r = minute % 1440;
  if (r < 0) r += 1440;
  return fmt::format("{:02}:{:02}", r / 60, r % 60);
}

std::optional<std::int64_t> read_instant(std::string_view text) {
  auto parsed = timefmt::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return parsed->instant().seconds;
}

std::optional<std::int64_t> day_start_of(const HealthDay& day) {
  auto date = timefmt::parse_date(day.date, "%Y-%m-%d");
  if (!date) return std::nullopt;
  // Local midnight in UTC seconds. The offset is subtracted, so with "+0100" the day starts at
  // 23:00 UTC of the day before. One offset holds for the whole day.
  return timefmt::days_since_epoch(*date) * 86400 - parse_utc_offset(day.tz);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  return fmt::format("{}", fmt::join(parts, separator));
}

// Runs over ascending slot minutes, joining a slot that starts at most `gap` minutes after the
// run's end.
std::vector<Run> slot_runs(const std::vector<std::int64_t>& slots, std::int64_t gap) {
  std::vector<Run> runs;
  for (std::int64_t s : slots) {
    // Slots must ascend, as only the last run is looked at. With a gap of 5, slots 600, 605 and
    // 615 form one run from 600 to 620, since 615 is not past 610 + 5; a slot at 630 would then
    // open a new run.
    if (!runs.empty() && s <= runs.back().end + gap)
      runs.back().end = std::max(runs.back().end, s + 5);
    else
      runs.push_back({s, s + 5});
  }
  return runs;
}

// Takes a pointer so that the null from sums() or levels() reads as no slots. The ordered map
// yields slots ascending, as slot_runs needs.
template <class Map, class Keep>
std::vector<std::int64_t> select_slots(const Map* map, Keep keep) {
  std::vector<std::int64_t> slots;
  if (!map) return slots;
  for (const auto& [slot, value] : *map)
    if (keep(value)) slots.push_back(static_cast<std::int64_t>(slot));
  return slots;
}

// Reads the day's maps and gathers its entries.
class DayEntries {
 public:
  DayEntries(const HealthDay& day, std::int64_t day_start) : day_(day), day_start_(day_start) {}

  // The order of calls matters: spans() fills `sleep_` and `washes_` for sleep() and
  // handwashing(), while on_foot(), activities() and spans() add to `moving_`, which
  // heart_rate_up() reads. Call it once per object, as the entries are moved out and the gathered
  // lists are not cleared.
  std::vector<BreadcrumbEntry> build() {
    summary();
    on_foot();
    activities();
    daylight();
    loud_surroundings();
    headphones();
    spans();
    sleep();
    handwashing();
    heart_rate_up();
    // Stable, so entries of equal time keep the order of the calls above: the day's summary stays
    // ahead of a run that begins at midnight.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.ts < b.ts; });
    return std::move(entries_);
  }

 private:
  const SlotSums* sums(std::string_view key) const {
    auto it = day_.sums.find(std::string(key));
    return it == day_.sums.end() || it->second.empty() ? nullptr : &it->second;
  }
  // As in sums(), an empty map gives null. summary() depends on this when it dereferences begin()
  // and rbegin() of the heart map.
  const SlotLevels* levels(std::string_view key) const {
    auto it = day_.levels.find(std::string(key));
    return it == day_.levels.end() || it->second.empty() ? nullptr : &it->second;
  }
  double total(std::string_view key) const {
    double sum = 0.0;
    if (const auto* m = sums(key))
      for (const auto& [slot, v] : *m) sum += v;
    return sum;
  }
  // Adds every slot within the run, including those below the threshold that the gap bridged. The
  // run must not start below zero, because the map's keys are unsigned; runs made from slots keep
  // to that.
  double sum_over(std::string_view key, const Run& run) const {
    double sum = 0.0;
    if (const auto* m = sums(key))
      for (auto it = m->lower_bound(run.start);
           it != m->end() && static_cast<std::int64_t>(it->first) < run.end; ++it)
        sum += it->second;
    return sum;
  }
  double highest_over(const SlotLevels& m, const Run& run) const {
    // Stays at minus infinity if the run holds no slot; callers pass runs built from slots of the
    // same map.
    double top = -INFINITY;
    for (auto it = m.lower_bound(run.start); it != m.end() && static_cast<std::int64_t>(it->first) < run.end;
         ++it)
      top = std::max(top, it->second.highest);
    return top;
  }
  double mean_over(const SlotLevels& m, const Run& run) const {
    // Slot means weigh the same, however many samples stood behind each.
    double sum = 0.0;
    std::size_t n = 0;
    for (auto it = m.lower_bound(run.start); it != m.end() && static_cast<std::int64_t>(it->first) < run.end;
         ++it) {
      sum += it->second.mean;
      ++n;
    }
    return n ? sum / static_cast<double>(n) : 0.0;
  }
  std::string hhmm(std::int64_t t) const { return local_time_of_day(t, day_.tz); }

  void add(std::int64_t ts, std::string_view label, double hours, std::string text) {
    entries_.push_back(new_health_entry(day_, ts, label, hours, std::move(text)));
  }
  void add_run(const Run& run, std::string_view label, std::string text) {
    // Minutes become seconds for the time and hours for the length: a run from 600 to 630 starts
    // 36000 seconds into the day and lasts 0.5 hours.
    add(day_start_ + run.start * 60, label, static_cast<double>(run.length()) / 60.0, std::move(text));
  }
  std::string run_text(std::string_view label, const Run& run, std::string_view detail) const {
    return fmt::format("{}: {}-{} ({})", label, hhmm_of_minute(run.start), hhmm_of_minute(run.end), detail);
  }

  void summary() {
    std::vector<std::string> parts;
    if (double v = total("steps"); v > 0) parts.push_back(format_thousands(round_saturating(v)) + " steps");
    if (double v = total("walk_m"); v > 0) parts.push_back(fmt::format("{:.2f} km on foot", v / 1000.0));
    if (double v = total("floors"); v > 0)
      parts.push_back(fmt::format("{} floors climbed", round_saturating(v)));
    for (auto [key, word] : {std::pair{"cycle_m", "cycling"}, std::pair{"swim_m", "swimming"},
                             std::pair{"wheel_m", "by wheelchair"}})
      if (double v = total(key); v > 0) parts.push_back(fmt::format("{:.2f} km {}", v / 1000.0, word));
    if (double v = total("daylight_min"); v > 0)
      parts.push_back(fmt::format("{} min in daylight", round_saturating(v)));
    if (day_.resting_hr) parts.push_back(fmt::format("resting heart rate {} bpm", *day_.resting_hr));

    std::vector<std::string> times;
    // A lower bar than in on_foot(): 20 steps in a slot are enough to date the first and last
    // steps. The last slot's end is shown, hence the 5 minutes added to its start.
    auto walking = select_slots(sums("steps"), [](double v) { return v >= 20.0; });
    if (!walking.empty())
      times.push_back(fmt::format("first steps around {}, last around {}", hhmm_of_minute(walking.front()),
                                  hhmm_of_minute(walking.back() + 5)));
    if (const auto* hr = levels("hr"))
      times.push_back(fmt::format("heart readings {}-{}",
                                  hhmm_of_minute(static_cast<std::int64_t>(hr->begin()->first)),
                                  hhmm_of_minute(static_cast<std::int64_t>(hr->rbegin()->first) + 5)));
    // A day with neither totals nor times gets no summary, even if it has spans.
    if (parts.empty() && times.empty()) return;
    std::string text = "Day: " + join(parts, ", ");
    if (!parts.empty() && !times.empty()) text += "; ";
    text += join(times, "; ");
    add(day_start_, "Day", 0.0, std::move(text));
  }

  void on_foot() {
    const auto* steps = sums("steps");
    const auto* walk = sums("walk_m");
    if (!steps && !walk) return;
    auto selected = select_slots(steps, [](double v) { return v >= 150.0; });
    auto by_distance = select_slots(walk, [](double v) { return v >= 120.0; });
    // A slot qualifies by steps or by distance. Both lists may hold the same slot, so they are
    // joined, sorted and stripped of duplicates before slot_runs sees them.
    selected.insert(selected.end(), by_distance.begin(), by_distance.end());
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    for (const Run& run : slot_runs(selected, 5)) {
      const double step_count = sum_over("steps", run);
      const double metres = sum_over("walk_m", run);
      // Run lengths are multiples of 5, so this drops single slots with fewer than 500 steps,
      // including one chosen by distance that has no steps at all.
      if (run.length() <= 9 && step_count < 500.0) continue;
      std::vector<std::string> parts;
      if (step_count > 0) parts.push_back(format_thousands(round_saturating(step_count)) + " steps");
      if (metres > 0) parts.push_back(fmt::format("{:.2f} km", metres / 1000.0));
      if (double floors = sum_over("floors", run); floors > 0)
        parts.push_back(fmt::format("{} floors", round_saturating(floors)));
      // Average speed in metres per second: 1500 m in a run of 10 minutes is 2.5 and reads
      // "Running", while 1400 m is about 2.33 and reads "On foot".
      const std::string_view label =
          metres / (static_cast<double>(run.length()) * 60.0) >= 2.4 ? "Running" : "On foot";
      add_run(run, label, run_text(label, run, join(parts, ", ")));
      // Recorded only for runs that were kept, so a dropped slot does not hide a raised heart
      // rate.
      moving_.push_back(run);
    }
  }

  void activities() {
    for (const auto& row : kActivities) {
      const auto* m = sums(row.key);
      if (!m) continue;
      auto selected = select_slots(m, [&](double v) { return v >= row.threshold; });
      for (const Run& run : slot_runs(selected, row.gap * 5)) {
        std::vector<std::string> parts{fmt::format("{:.2f} km", sum_over(row.key, run) / 1000.0)};
        if (row.key == "wheel_m")
          if (double pushes = sum_over("push", run); pushes > 0)
            parts.push_back(format_thousands(round_saturating(pushes)) + " pushes");
        add_run(run, row.label, run_text(row.label, run, join(parts, ", ")));
        moving_.push_back(run);
      }
    }
  }

  void daylight() {
    auto selected = select_slots(sums("daylight_min"), [](double v) { return v >= 1.0; });
    for (const Run& run : slot_runs(selected, 10)) {
      const double minutes = sum_over("daylight_min", run);
      // The minutes of daylight decide, not the length of the run: 8 minutes spread over a run of
      // 20 are dropped.
      if (minutes < 10.0) continue;
      add_run(run, "Daylight",
              fmt::format("In daylight: {}-{} ({} min)", hhmm_of_minute(run.start), hhmm_of_minute(run.end),
                          round_saturating(minutes)));
    }
  }

  void loud_surroundings() {
    const auto* noise = levels("noise_db");
    auto selected = select_slots(noise, [](const SlotLevel& l) { return l.highest >= 80.0; });
    // Without a noise map `selected` is empty, so the body that dereferences `noise` does not run;
    // headphones() relies on the same.
    for (const Run& run : slot_runs(selected, 10)) {
      // A lone slot is 5 minutes long and is dropped. Slots at 600 and 615 join into a run of 20
      // minutes and pass.
      if (run.length() < 10) continue;
      add_run(run, "Loud surroundings",
              fmt::format("Loud surroundings: {}-{} (up to {:.0f} dB)", hhmm_of_minute(run.start),
                          hhmm_of_minute(run.end), highest_over(*noise, run)));
    }
  }

  void headphones() {
    const auto* phones = levels("headphone_db");
    // There is no threshold here: a slot with any reading counts, however quiet.
    auto selected = select_slots(phones, [](const SlotLevel&) { return true; });
    for (const Run& run : slot_runs(selected, 10))
      add_run(run, "Headphones",
              fmt::format("Headphones: {}-{} (around {:.0f} dB)", hhmm_of_minute(run.start),
                          hhmm_of_minute(run.end), mean_over(*phones, run)));
  }

  void spans() {
    for (const Span& span : day_.spans) {
      auto start = read_instant(span.start);
      if (!start) continue;
      // An unreadable end, or one before the start, becomes the start, so lengths are zero at the
      // least.
      const std::int64_t end = std::max(read_instant(span.end).value_or(*start), *start);
      const double seconds = static_cast<double>(end - *start);
      // A kind that no branch names is passed over without an entry.
      if (span.kind == "mood") {
        add(*start, "State of Mind", 0.0, mood_text(span));
      } else if (span.kind == "fall") {
        add(*start, "Fall", 0.0, "A fall was detected");
      } else if (span.kind == "asleep") {
        // Held back until all spans are read, because sleep() joins neighbouring pieces before
        // writing; handwashing() likewise gathers its times into one entry.
        sleep_.emplace_back(*start, end);
      } else if (span.kind == "workout") {
        workout(span, *start, end);
      } else if (span.kind == "mindful") {
        add(*start, "Mindful", seconds / 3600.0,
            fmt::format("Mindful session: {}-{}", hhmm(*start), hhmm(end)));
      } else if (span.kind == "alcohol") {
        add(*start, "Drinks", 0.0,
            span.value ? fmt::format("Drinks logged: {}", round_saturating(*span.value)) : "Drinks logged");
      } else if (span.kind == "caffeine") {
        add(*start, "Caffeine", 0.0,
            span.value ? fmt::format("Caffeine logged: {:.0f} mg", *span.value) : "Caffeine logged");
      } else if (span.kind == "handwashing") {
        washes_.push_back(*start);
      } else if (span.kind == "toothbrushing") {
        // Anything under a minute, even a span with no length, is shown as 1 min.
        add(*start, "Toothbrushing", 0.0,
            fmt::format("Brushed teeth ({} min)", round_saturating(std::max(seconds / 60.0, 1.0))));
      }
    }
  }

  static std::string mood_text(const Span& span) {
    std::string text = span.daily.value_or(false) ? "The day felt: " : "Feeling: ";
    if (!span.valence) {
      text += "logged";
    } else {
      // The outer bands include their inner edges: -0.6 is "very unpleasant", -0.2 "unpleasant",
      // 0.2 "pleasant" and 0.6 "very pleasant". Only values strictly between -0.2 and 0.2 are
      // "neutral".
      const double v = *span.valence;
      text += v <= -0.6   ? "very unpleasant"
              : v <= -0.2 ? "unpleasant"
              : v < 0.2   ? "neutral"
              : v < 0.6   ? "pleasant"
                          : "very pleasant";
    }
    if (!span.labels.empty()) text += " (" + join(span.labels, ", ") + ")";
    if (!span.about.empty()) text += ", about " + join(span.about, ", ");
    return text;
  }

  void workout(const Span& span, std::int64_t start, std::int64_t end) {
    std::string name(text::trim(span.type.value_or("")));
    // A type that is absent, empty or only blanks gets the general name, which serves as both
    // label and text.
    if (name.empty()) name = "Workout";
    std::vector<std::string> parts{
        fmt::format("{}min", round_saturating(static_cast<double>(end - start) / 60.0))};
    if (span.distance_m)
      parts.push_back(fmt::format("{:.2f} km", static_cast<double>(*span.distance_m) / 1000.0));
    if (span.kcal) parts.push_back(fmt::format("{}kcal", *span.kcal));
    std::string text = fmt::format("{}: {}-{} ({})", name, hhmm(start), hhmm(end), join(parts, ", "));
    // The route's end is shown only along with its start; an end alone is left out.
    if (span.route_start) {
      text += fmt::format(", route from {:.4f},{:.4f}", span.route_start->lat, span.route_start->lon);
      if (span.route_end) text += fmt::format(" to {:.4f},{:.4f}", span.route_end->lat, span.route_end->lon);
    }
    add(start, name, static_cast<double>(end - start) / 3600.0, std::move(text));
    // Brought to minutes of the day, the scale of the slot runs, with part minutes cut off. A
    // workout that passes midnight ends above 1440, which the overlap test in heart_rate_up()
    // takes as it is.
    moving_.push_back({(start - day_start_) / 60, (end - day_start_) / 60});
  }

  void sleep() {
    std::stable_sort(sleep_.begin(), sleep_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& s : sleep_) {
      // Gaps of up to 1800 seconds are closed: 23:00-01:00 and 01:20-06:00 become 23:00-06:00, and
      // the 7.0 hours shown include the 20 minutes awake.
      if (!merged.empty() && s.first <= merged.back().second + 1800)
        merged.back().second = std::max(merged.back().second, s.second);
      else
        merged.push_back(s);
    }
    for (const auto& [start, end] : merged) {
      // Tested after joining, so short stages still count towards a longer sleep, while an
      // isolated piece under 15 minutes is dropped.
      if (end - start < 900) continue;
      const double hours = static_cast<double>(end - start) / 3600.0;
      // Depends on hhmm() giving text that begins with a two-digit local hour; std::stoi throws
      // when no number leads.
      const int hour = std::stoi(hhmm(start).substr(0, 2));
      // The start may be from 9:00 to 18:59. Three hours from 13:00 are a nap; four hours from the
      // same time are sleep.
      const bool nap = hour >= 9 && hour <= 18 && hours < 4.0;
      add(start, nap ? "Nap" : "Sleep", hours,
          fmt::format("{}: {}-{} ({:.1f}h)", nap ? "Nap" : "Asleep", hhmm(start), hhmm(end), hours));
    }
  }

  void handwashing() {
    if (washes_.empty()) return;
    // Sorted so that the entry takes the time of the earliest wash and the text lists the times in
    // order.
    std::sort(washes_.begin(), washes_.end());
    std::vector<std::string> times;
    for (std::int64_t t : washes_) times.push_back(hhmm(t));
    add(washes_.front(), "Handwashing", 0.0, "Washed hands at " + join(times, ", "));
  }

  void heart_rate_up() {
    const auto* hr = levels("hr");
    if (!hr) return;
    // 40 above the resting rate but at least 100: a resting rate of 55 gives 100, and 70 gives
    // 110. Without a resting rate the bar is 110.
    const double threshold =
        day_.resting_hr ? std::max(static_cast<double>(*day_.resting_hr) + 40.0, 100.0) : 110.0;
    std::vector<std::int64_t> selected;
    for (const auto& [slot_u, level] : *hr) {
      const auto slot = static_cast<std::int64_t>(slot_u);
      if (level.highest < threshold) continue;
      // Both ranges exclude their end, so movement from minute 605 on does not cover the slot 600
      // to 605. A slot that movement overlaps even partly is left out.
      const bool moving = std::any_of(moving_.begin(), moving_.end(),
                                      [&](const Run& m) { return m.start < slot + 5 && slot < m.end; });
      if (!moving) selected.push_back(slot);
    }
    for (const Run& run : slot_runs(selected, 5))
      add_run(run, "Heart rate up",
              fmt::format("Heart rate up while not moving: {}-{} (up to {:.0f} bpm)",
                          hhmm_of_minute(run.start), hhmm_of_minute(run.end), highest_over(*hr, run)));
  }

  // A reference, so the day must outlive this object.
  const HealthDay& day_;
  std::int64_t day_start_;
  std::vector<BreadcrumbEntry> entries_;
  std::vector<Run> moving_;
  std::vector<std::pair<std::int64_t, std::int64_t>> sleep_;
  std::vector<std::int64_t> washes_;
};

}  // namespace

std::string format_thousands(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  // The sign is taken off as text, because negating the smallest int64 would overflow. It also
  // keeps the minus out of the digit count below.
  if (negative) digits.erase(0, 1);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // 12345 gets one at i = 2, giving 12,345. Testing `i > 0` keeps 123 from starting with a
    // comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}

BreadcrumbEntry new_health_entry(std::string_view date, std::string_view tz, std::int64_t ts,
                                 std::string_view label, double hours, std::string text) {
  // Values are given by position, so their order must follow that of BreadcrumbEntry.
  return {ts, "Health", std::string(label), std::string(date), hours, std::move(text), std::string(tz)};
}

BreadcrumbEntry new_health_entry(const HealthDay& day, std::int64_t ts, std::string_view label, double hours,
                                 std::string text) {
  return new_health_entry(day.date, day.tz, ts, label, hours, std::move(text));
}

std::vector<BreadcrumbEntry> health_day_entries(const HealthDay& day) {
  auto day_start = day_start_of(day);
  // Slot minutes can be turned into times only from a known midnight, so a day whose date does not
  // parse gives no entries.
  if (!day_start) return {};
  return DayEntries(day, *day_start).build();
}

std::string render_five_minute_table(const HealthDay& day) {
  // The same test as in health_day_entries, so a day with an unreadable date gets neither entries
  // nor a table.
  if (!day_start_of(day)) return {};
  std::vector<const Column*> sum_columns;
  std::vector<const Column*> level_columns;
  std::vector<std::uint64_t> slots;
  for (const auto& column : kSumColumns) {
    auto it = day.sums.find(std::string(column.key));
    if (it == day.sums.end() || it->second.empty()) continue;
    sum_columns.push_back(&column);
    for (const auto& [slot, v] : it->second) slots.push_back(slot);
  }
  for (const auto& column : kLevelColumns) {
    auto it = day.levels.find(std::string(column.key));
    if (it == day.levels.end() || it->second.empty()) continue;
    level_columns.push_back(&column);
    for (const auto& [slot, v] : it->second) slots.push_back(slot);
  }
  if (sum_columns.empty() && level_columns.empty()) return {};
  // Columns may share slots; after this each minute that has data in some column makes exactly one
  // row.
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());

  std::vector<std::string> header{"time"};
  for (const auto* c : sum_columns) header.emplace_back(c->label);
  for (const auto* c : level_columns) header.emplace_back(c->label);
  std::string out =
      "\n## Every 5 minutes\n\n_Heart, surroundings and headphones are average/highest in the slot._\n\n";
  // The last `|` already opens the separator row, to which the loop adds one cell per column.
  out += "| " + join(header, " | ") + " |\n|";
  for (std::size_t i = 0; i < header.size(); ++i) out += "---|";
  out += '\n';
  for (std::uint64_t slot : slots) {
    std::vector<std::string> cells{hhmm_of_minute(static_cast<std::int64_t>(slot))};
    for (const auto* c : sum_columns) {
      // The key is known to be present, since only columns found in the day's maps were collected
      // above.
      const auto& m = day.sums.at(std::string(c->key));
      auto it = m.find(slot);
      // A slot this column lacks gives an empty cell, which keeps it apart from a measured 0.
      cells.push_back(it == m.end() ? std::string() : fmt::format("{}", round_saturating(it->second)));
    }
    for (const auto* c : level_columns) {
      const auto& m = day.levels.at(std::string(c->key));
      auto it = m.find(slot);
      cells.push_back(it == m.end() ? std::string()
                                    : fmt::format("{:.0f}/{:.0f}", it->second.mean, it->second.highest));
    }
    out += "| " + join(cells, " | ") + " |\n";
  }
  return out;
}

ImportResult import_apple_health_export(const models::BreadcrumbSource& source,
                                        const std::string& export_path,
                                        const std::filesystem::path& registry_dir,
                                        const std::filesystem::path& notes_dir, ImportTally* tally) {
  std::error_code ec;
  // Looks at the path itself without following links, so a symbolic link to an export is refused
  // below as not being a regular file.
  const auto status = std::filesystem::symlink_status(export_path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found)
    return fail(ErrorKind::not_found, fmt::format("Apple Health export not found: {}", export_path));
  if (status.type() != std::filesystem::file_type::regular)
    return fail(ErrorKind::invalid_input,
                fmt::format("Apple Health export is not a regular file: {}", export_path));
  // An export the phone has not replaced is not read again each hour.
  auto fingerprint = export_fingerprint(export_path);
  if (!fingerprint) return fail(fingerprint.error());
  const auto fingerprint_file = export_fingerprint_file(source.id);
  // A stored fingerprint that is missing or cannot be read counts as a change, and the export is
  // imported.
  if (auto stored = utils::file_io::read_text(fingerprint_file, 4096); stored && *stored == *fingerprint) {
    TV_INFO(kSignalsLog, "Apple Health export {} unchanged since its last import", export_path);
    if (tally) tally->unit = "records";
    return 0;
  }
  // The fingerprint was taken before this read, so if the export is replaced meanwhile, the stored
  // value will not match it and the next import reads it again.
  auto days = read_apple_health_export(export_path, tally);
  if (!days) return fail(days.error());
  std::vector<BreadcrumbEntry> entries;
  DayExtras extras;
  for (const HealthDay& day : *days) {
    auto day_entries = health_day_entries(day);
    entries.insert(entries.end(), std::make_move_iterator(day_entries.begin()),
                   std::make_move_iterator(day_entries.end()));
    if (std::string table = render_five_minute_table(day); !table.empty())
      extras[day.date] = std::move(table);
  }
  // Each day's entries are in order, but days can overlap in time when their offsets differ, so
  // the whole batch is sorted again.
  sort_entries_by_ts(entries);
  // The export's days replace those days; days it no longer holds (a shorter export) keep what
  // earlier imports wrote.
  auto written = merge_breadcrumb_files(entries, extras, source, registry_dir, notes_dir, "health");
  // Stored only once the merge has succeeded: after a failure the old fingerprint stays and the
  // next import tries again. Failing to store it does not fail the import; it only means the
  // export is read once more.
  if (written && utils::file_io::make_dirs(fingerprint_file.parent_path()))
    (void)utils::atomic_write_file_blocking(fingerprint_file, *fingerprint);
  return written;
}

}  // namespace tavrin::services::importers
