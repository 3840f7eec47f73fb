// The working state of one Apple Health read: what the export's records add, filed by local day
// and five-minute slot, and the assembly of the day list once the stream has ended. Times are
// UTC seconds; offsets are the export's texts ("+0100"). Not thread-safe; one per read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "services/importers/health_day.h"

namespace tavrin::services::importers {

// The metric keys of the slot maps.
enum class HealthMetric : std::uint8_t {
  steps,
  walk_m,
  floors,
  cycle_m,
  swim_m,
  push,
  wheel_m,
  ski_m,
  daylight_min,  // amounts
  hr,
  headphone_db,
  noise_db,  // samples
};
std::string_view health_metric_key(HealthMetric metric);

class HealthAccumulator {
 public:
  // An amount spread over [start, end) in proportion to the time in each local five-minute slot
  // (the whole amount at `start` when end == start), kept per source.
  void add_amount(HealthMetric metric, std::int64_t start, std::int64_t end, std::string_view offset,
                  std::string_view source, double amount);
  // One sample of `value` in every slot that [start, end] touches (at least the first).
  void add_sample(HealthMetric metric, std::int64_t start, std::int64_t end, std::string_view offset,
                  double value);
  // A resting heart rate of the day (the date text); counts no offset.
  void add_resting_heart_rate(const std::string& day, double value);
  // A timed event filed under `day`; counts the offset for that day.
  void add_span(const std::string& day, std::string_view offset, Span span);
  // An asleep interval; merged with the others at assembly.
  void add_sleep(std::int64_t start, std::int64_t end, std::string_view offset);
  // Counts an offset for a day without filing anything (used for workouts).
  void count_offset(const std::string& day, std::string_view offset);

  // Merges sleep and builds the days in ascending date order. Leaves the accumulator spent.
  std::vector<HealthDay> assemble();

 private:
  std::uint32_t intern_offset(std::string_view offset);
  std::uint32_t intern_source(std::string_view source);
  std::uint32_t intern_day(const std::string& day);
  std::uint32_t day_of(std::int64_t local_day);
  // (day id, slot minute) of an instant in an offset, counting the offset for that day.
  std::pair<std::uint32_t, std::uint32_t> file_at(std::int64_t t, std::int32_t offset_seconds,
                                                  std::uint32_t offset_id);
  void count(std::uint32_t day, std::uint32_t offset_id);

  struct Sample {
    double sum = 0.0;
    std::uint32_t count = 0;
    double highest = -1.7976931348623157e308;
  };
  struct SleepInterval {
    std::int64_t start;
    std::int64_t end;
    std::uint32_t offset;
  };

  std::vector<std::string> offsets_;
  std::unordered_map<std::string, std::uint32_t> offset_ids_;
  std::unordered_map<std::string, std::uint32_t> source_ids_;
  std::vector<std::string> days_;  // day id -> date text
  std::unordered_map<std::string, std::uint32_t> day_ids_;
  std::unordered_map<std::int64_t, std::uint32_t> local_day_ids_;  // local day number -> day id

  // Keys pack (day id, metric, slot minute).
  std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint32_t, double>>> amounts_;
  std::unordered_map<std::uint64_t, Sample> samples_;
  std::unordered_map<std::uint32_t, std::pair<double, std::uint32_t>> resting_;
  std::unordered_map<std::uint64_t, std::uint64_t> offset_counts_;  // (day id, offset id)
  std::vector<std::pair<std::uint32_t, Span>> spans_;
  std::vector<SleepInterval> sleep_;
};

// Rounds half away from zero into a 64-bit integer, saturating; NaN gives 0.
std::int64_t round_saturating(double value);

}  // namespace tavrin::services::importers
