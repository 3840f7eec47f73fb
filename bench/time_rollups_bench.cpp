// The unchanged pass of the time-tracking rollups: a year of hourly work in twelve monthly time
// logs is rolled up once, then the run repeats over the same inputs and finds every file
// unchanged. That pass must stay close to the least work it implies, reading the rollup files
// and comparing them with their texts: at most 2 times that, measured in the same run. Prints
// both and exits 1 when the goal is missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "host_load.h"
#include "platform/scratch_dir.h"
#include "utils/async/block_on.h"
#include "utils/files/file_io.h"
#include "utils/free_memory.h"
#include "workers/time_rollups/time_rollups.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tavrin;

constexpr int kEntriesPerDay = 8;
const char* const kClients[] = {"acme", "beta", "gamma"};
const char* const kCategories[] = {"dev", "meetings", "admin", "support"};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One data file per month of 2025, each day with a working day of short entries.
void write_inputs(const fs::path& parsed) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) {
    std::string entries;
    for (int day = 1; day <= kDays[month - 1]; ++day) {
      char date[32];
      std::snprintf(date, sizeof date, "2025-%02d-%02d", month, day);
      for (int e = 0; e < kEntriesPerDay; ++e) {
        char entry[400];
        std::snprintf(
            entry, sizeof entry,
            R"(%s{"date":"%s","hours":0.75,"gmtTimestamp":"%s %02d:%02d","client":"%s","project":"p%d","category":"%s","text":"work"})",
            entries.empty() ? "" : ",", date, date, 9 + e, (e * 17) % 60, kClients[(day + e) % 3], e % 5,
            kCategories[e % 4]);
        entries += entry;
      }
    }
    const fs::path file = parsed / ("2025-" + std::to_string(month)) / "data.json";
    const std::string text =
        R"({"metadata":{"sourceHash":"h","parseStatus":"ok","reportingFactor":0.8},"entries":[)" + entries +
        "]}";
    if (!utils::file_io::make_dirs(file.parent_path()) || !utils::file_io::write_text(file, text))
      std::abort();
  }
}

// The floor: read every rollup file and compare it with its text.
double read_and_compare(const std::vector<std::pair<fs::path, std::string>>& files) {
  const auto start = Clock::now();
  std::size_t same = 0;
  for (const auto& [path, text] : files) {
    auto bytes = utils::file_io::read_text(path);
    if (bytes && *bytes == text) ++same;
  }
  if (same != files.size()) std::abort();
  return seconds_since(start);
}

double unchanged_pass(utils::Runtime& rt, const fs::path& notes, std::size_t files) {
  const auto start = Clock::now();
  auto counts = utils::block_on(rt, workers::time_rollups::run_time_rollups(notes));
  const double secs = seconds_since(start);
  if (!counts || counts->written != 0 || counts->unchanged != files) std::abort();
  return secs;
}

}  // namespace

int main() {
  // The service hands freed pages back at once; measured as it runs.
  tavrin::utils::return_free_memory_at_once();
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  log::set_filter("warn");
  const platform::ScratchDir notes_scratch("time-rollups-bench", fs::temp_directory_path());
  const fs::path notes = notes_scratch.path();
  write_inputs(notes / "parsed-time-logs");
  utils::Runtime rt(2);
  const auto first_start = Clock::now();
  auto first = utils::block_on(rt, workers::time_rollups::run_time_rollups(notes));
  if (!first || first->written == 0) std::abort();
  std::printf("first run: %llu files in %.0f ms\n", static_cast<unsigned long long>(first->written),
              seconds_since(first_start) * 1e3);

  std::vector<std::pair<fs::path, std::string>> files;
  for (const auto& e : fs::recursive_directory_iterator(notes / "life/time-tracking-rollups"))
    if (e.is_regular_file()) files.emplace_back(e.path(), *utils::file_io::read_text(e.path()));

  // Alternate the two, best of five each, so a change in machine load falls on both.
  double floor = 1e9, pass = 1e9;
  for (int round = 0; round < 5; ++round) {
    floor = std::min(floor, read_and_compare(files));
    pass = std::min(pass, unchanged_pass(rt, notes, files.size()));
  }
  std::printf("read and compare %zu files: %.1f ms; unchanged run: %.1f ms (%.2fx)\n", files.size(),
              floor * 1e3, pass * 1e3, pass / floor);
  const bool met = pass <= 2 * floor;
  std::printf("goal: at most 2x: %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
