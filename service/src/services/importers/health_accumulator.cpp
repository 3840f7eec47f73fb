/*
 * Files health records under compact numeric keys as they stream in, then turns them into a list
 * of days ordered by date. Offsets, sources and dates are interned to small ids, so that day,
 * metric and slot fit one 64-bit key. Amounts and samples are cut at local five-minute marks, and
 * filing through file_at also counts the offset for that day. assemble comes last: it merges sleep
 * first, because that adds spans and offset counts, then picks each day's offset, unpacks the keys
 * and resets the object.
 */
#include "services/importers/health_accumulator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "services/importers/breadcrumb_time.h"
#include "time/civil.h"

namespace tavrin::services::importers {
namespace {

// Waking gaps between the logged stages of one night are shorter than this.
constexpr std::int64_t kNightGap = 1800;

// Indexed by the numeric value of HealthMetric, so the order here must match the order of the
// enum.
constexpr std::array<std::string_view, 12> kMetricKeys = {
    "steps",   "walk_m", "floors",       "cycle_m", "swim_m",       "push",
    "wheel_m", "ski_m",  "daylight_min", "hr",      "headphone_db", "noise_db",
};

// Rounds the quotient down, where plain division rounds towards zero: -1 / 86400 gives 0, but the
// second before the epoch belongs to day -1.
std::int64_t floor_days_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The next five-minute mark of local time after `t`.
std::int64_t next_boundary(std::int64_t t, std::int32_t offset_seconds) {
  // `%` keeps the sign of the dividend, so negative local times are shifted into 0..299. A `t`
  // exactly on a mark gives the mark 300 seconds later, so the loops that step with this function
  // advance each time.
  std::int64_t into = (t + offset_seconds) % 300;
  if (into < 0) into += 300;
  return t - into + 300;
}

// Day id in the upper 32 bits, metric from bit 16, slot minute below; assemble unpacks with the
// same shifts. Slot minutes stay below 1440 and cannot spill into the metric.
std::uint64_t slot_key(std::uint32_t day, HealthMetric metric, std::uint32_t slot) {
  return (static_cast<std::uint64_t>(day) << 32) | (static_cast<std::uint64_t>(metric) << 16) | slot;
}

std::uint64_t day_offset_key(std::uint32_t day, std::uint32_t offset) {
  return (static_cast<std::uint64_t>(day) << 32) | offset;
}

}  // namespace

std::string_view health_metric_key(HealthMetric metric) {
  return kMetricKeys[static_cast<std::size_t>(metric)];
}

std::int64_t round_saturating(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // The literal becomes 2^63 as a double, one past the largest int64, so equality has to saturate
  // too: casting that value would be undefined.
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::uint32_t HealthAccumulator::intern_offset(std::string_view offset) {
  auto it = offset_ids_.find(std::string(offset));
  if (it != offset_ids_.end()) return it->second;
  // The id is the text's position in `offsets_`, which assemble uses to get from id back to text.
  const auto id = static_cast<std::uint32_t>(offsets_.size());
  offsets_.emplace_back(offset);
  offset_ids_.emplace(std::string(offset), id);
  return id;
}

std::uint32_t HealthAccumulator::intern_source(std::string_view source) {
  auto it = source_ids_.find(std::string(source));
  if (it != source_ids_.end()) return it->second;
  // Sources are only compared for equality, so no list from id back to text is kept.
  const auto id = static_cast<std::uint32_t>(source_ids_.size());
  source_ids_.emplace(std::string(source), id);
  return id;
}

std::uint32_t HealthAccumulator::intern_day(const std::string& day) {
  auto it = day_ids_.find(day);
  if (it != day_ids_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(days_.size());
  days_.push_back(day);
  day_ids_.emplace(day, id);
  return id;
}

// Remembers the id per day number, so a date is formatted once. Going through intern_day gives the
// same id as a caller who passes that date as text.
std::uint32_t HealthAccumulator::day_of(std::int64_t local_day) {
  auto it = local_day_ids_.find(local_day);
  if (it != local_day_ids_.end()) return it->second;
  auto date = timefmt::date_from_days(local_day);
  const std::string text =
      date ? fmt::format("{:04}-{:02}-{:02}", date->year, date->month, date->day) : std::string();
  const std::uint32_t id = intern_day(text);
  local_day_ids_.emplace(local_day, id);
  return id;
}

void HealthAccumulator::count(std::uint32_t day, std::uint32_t offset_id) {
  ++offset_counts_[day_offset_key(day, offset_id)];
}

std::pair<std::uint32_t, std::uint32_t> HealthAccumulator::file_at(std::int64_t t,
                                                                   std::int32_t offset_seconds,
                                                                   std::uint32_t offset_id) {
  const std::int64_t local = t + offset_seconds;
  const std::int64_t local_day = floor_days_div(local, 86400);
  const std::uint32_t day = day_of(local_day);
  count(day, offset_id);
  // Seconds into the local day, cut to the slot's first minute: 49000 / 300 is 163, times 5 is
  // minute 815, or 13:35.
  return {day, static_cast<std::uint32_t>((local - local_day * 86400) / 300 * 5)};
}

void HealthAccumulator::add_amount(HealthMetric metric, std::int64_t start, std::int64_t end,
                                   std::string_view offset, std::string_view source, double amount) {
  const std::uint32_t offset_id = intern_offset(offset);
  const std::uint32_t source_id = intern_source(source);
  const std::int32_t offset_seconds = parse_utc_offset(offset);
  auto file = [&](std::int64_t t, double piece) {
    auto [day, slot] = file_at(t, offset_seconds, offset_id);
    auto& per_source = amounts_[slot_key(day, metric, slot)];
    for (auto& [id, total] : per_source)
      if (id == source_id) {
        total += piece;
        return;
      }
    per_source.emplace_back(source_id, piece);
  };
  if (end <= start) {
    file(start, amount);
    return;
  }
  const double length = static_cast<double>(end - start);
  for (std::int64_t cur = start;;) {
    const std::int64_t b = next_boundary(cur, offset_seconds);
    const std::int64_t e = std::min(end, b);
    // With offset zero, an amount of 90 from second 200 to 500 puts 30 in the slot before mark 300
    // and 60 in the one after.
    file(cur, amount * static_cast<double>(e - cur) / length);
    // An interval ending exactly on a mark stops here, so no empty piece is filed in the slot that
    // follows.
    if (b >= end) break;
    cur = e;
  }
}

void HealthAccumulator::add_sample(HealthMetric metric, std::int64_t start, std::int64_t end,
                                   std::string_view offset, double value) {
  const std::uint32_t offset_id = intern_offset(offset);
  const std::int32_t offset_seconds = parse_utc_offset(offset);
  std::int64_t cur = start;
  // The body runs before the test, so a sample with no duration still lands in one slot. The slot
  // that begins exactly at `end` gets nothing.
  do {
    auto [day, slot] = file_at(cur, offset_seconds, offset_id);
    Sample& s = samples_[slot_key(day, metric, slot)];
    s.sum += value;
    s.count += 1;
    if (value > s.highest) s.highest = value;
    cur = next_boundary(cur, offset_seconds);
  } while (cur < end);
}

void HealthAccumulator::add_resting_heart_rate(const std::string& day, double value) {
  auto& [sum, n] = resting_[intern_day(day)];
  sum += value;
  n += 1;
}

void HealthAccumulator::add_span(const std::string& day, std::string_view offset, Span span) {
  const std::uint32_t id = intern_day(day);
  count(id, intern_offset(offset));
  spans_.emplace_back(id, std::move(span));
}

void HealthAccumulator::add_sleep(std::int64_t start, std::int64_t end, std::string_view offset) {
  sleep_.push_back({start, end, intern_offset(offset)});
}

void HealthAccumulator::count_offset(const std::string& day, std::string_view offset) {
  count(intern_day(day), intern_offset(offset));
}

std::vector<HealthDay> HealthAccumulator::assemble() {
  // Sleep: overlapping or touching intervals become one, filed under the day of its start.
  std::stable_sort(sleep_.begin(), sleep_.end(),
                   [](const auto& a, const auto& b) { return a.start < b.start; });
  std::vector<SleepInterval> merged;
  for (const auto& s : sleep_) {
    // Intervals are sorted by start, so comparing with the last merged one is enough. The merged
    // interval keeps the offset of its first piece.
    if (!merged.empty() && s.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, s.end);
    else
      merged.push_back(s);
  }
  // A night is logged in stages with short waking gaps between them: pieces less than half an
  // hour apart are one night, filed under the day the night began, so a night across midnight
  // is not cut in two.
  std::uint32_t night_day = 0;
  std::int64_t night_end = 0;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const auto& m = merged[i];
    const std::string& offset = offsets_[m.offset];
    std::uint32_t day = 0;
    if (i > 0 && m.start <= night_end + kNightGap) {
      day = night_day;
      // file_at would file this piece under its own local day, so the night's day is kept and the
      // offset counted directly.
      count(day, m.offset);
    } else {
      day = file_at(m.start, parse_utc_offset(offset), m.offset).first;
    }
    night_day = day;
    night_end = std::max(night_end, m.end);
    Span span;
    span.kind = "asleep";
    span.start = timestamp_rfc3339_with_offset(m.start, offset);
    span.end = timestamp_rfc3339_with_offset(m.end, offset);
    // The pieces of a night stay separate spans; what they share is the day.
    spans_.emplace_back(day, std::move(span));
  }

  // The offset each day used most; among equal counts the greater text.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> best(days_.size(), {0, UINT32_MAX});
  for (const auto& [key, n] : offset_counts_) {
    const auto day = static_cast<std::uint32_t>(key >> 32);
    const auto offset = static_cast<std::uint32_t>(key & 0xffffffffu);
    auto& [top, id] = best[day];
    // The tie rule makes the choice independent of the hash map's iteration order.
    if (id == UINT32_MAX || n > top || (n == top && offsets_[offset] > offsets_[id])) best[day] = {n, offset};
  }

  // A day appears only once something touches it, so an offset counted through count_offset alone
  // creates no day.
  std::map<std::string, HealthDay> out;
  auto touch = [&](std::uint32_t day) -> HealthDay& {
    auto [it, fresh] = out.try_emplace(days_[day]);
    if (fresh) {
      it->second.date = days_[day];
      it->second.tz = best[day].second == UINT32_MAX ? std::string("+0000") : offsets_[best[day].second];
    }
    return it->second;
  };
  for (const auto& [key, per_source] : amounts_) {
    // The list is not empty, since add_amount appends to it as soon as the key is made. The
    // largest source wins over the sum: 400 steps from one source and 380 from another give 400,
    // not 780.
    double top = per_source.front().second;
    for (const auto& [id, total] : per_source) top = std::max(top, total);
    const auto metric = static_cast<HealthMetric>((key >> 16) & 0xffffu);
    touch(static_cast<std::uint32_t>(key >> 32)).sums[std::string(health_metric_key(metric))][key & 0xffffu] =
        top;
  }
  for (const auto& [key, s] : samples_) {
    const auto metric = static_cast<HealthMetric>((key >> 16) & 0xffffu);
    touch(static_cast<std::uint32_t>(key >> 32))
        .levels[std::string(health_metric_key(metric))][key & 0xffffu] =
        SlotLevel{s.sum / std::max<std::uint32_t>(s.count, 1), s.highest};
  }
  for (const auto& [day, r] : resting_)
    touch(day).resting_hr = round_saturating(r.first / std::max<std::uint32_t>(r.second, 1));
  for (auto& [day, span] : spans_) touch(day).spans.push_back(std::move(span));

  std::vector<HealthDay> days;
  days.reserve(out.size());
  for (auto& [date, day] : out) {
    std::stable_sort(day.spans.begin(), day.spans.end(),
                     [](const Span& a, const Span& b) { return a.start < b.start; });
    days.push_back(std::move(day));
  }
  *this = HealthAccumulator();
  return days;
}

}  // namespace tavrin::services::importers
