// The re-check of a folder of unchanged time logs: 1,000 logs are parsed once, then the batch
// runs again and finds every one unchanged. Re-checking must stay close to the least work it
// implies (walking the folder, reading each log and hashing it): at most 1.5 times that, measured
// in the same run, the two taken in turns (medians of five each). Prints both, with the host's
// load and CPU steal, and exits 1 when the goal is missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "host_load.h"
#include "platform/scratch_dir.h"
#include "utils/files/file_io.h"
#include "utils/free_memory.h"
#include "utils/time_logs/source_hash.h"
#include "utils/time_logs/time_log_batch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tavrin;

constexpr int kLogs = 1000;
constexpr int kEntries = 40;

std::string log_text(int k) {
  std::string text = "---\nclient: acme\n---\nstart 2024-01-15 08:00\n";
  for (int e = 1; e <= kEntries; ++e) {
    const int minutes = 8 * 60 + e * 10;
    text += std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") +
            std::to_string(minutes % 60) + ", task " + std::to_string(e) + " of log " + std::to_string(k) +
            "\n";
  }
  return text;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: walk, read and hash every log.
double read_and_hash(const fs::path& source) {
  const auto start = Clock::now();
  auto notes = time_logs::collect_time_log_sources(source);
  if (!notes) std::abort();
  std::size_t sink = 0;
  for (const auto& note : *notes) {
    auto text = utils::file_io::read_utf8_text(note);
    if (!text) std::abort();
    sink += time_logs::source_hash(*text).size();
  }
  if (sink == 0) std::abort();
  return seconds_since(start);
}

double recheck(const fs::path& source, const fs::path& parsed) {
  const auto start = Clock::now();
  auto summary = time_logs::parse_time_log_source_file(source, parsed, 1.0, false);
  const double secs = seconds_since(start);
  if (!summary || summary->skipped != kLogs) std::abort();
  return secs;
}

}  // namespace

int main() {
  // The service hands freed pages back at once; measured as it runs.
  tavrin::utils::return_free_memory_at_once();
  tavrin::log::set_filter("warn");  // one line per log would be measured too
  const platform::ScratchDir root_scratch("time-log-batch-bench", fs::temp_directory_path());
  const fs::path root = root_scratch.path();
  const fs::path source = root / "time-logs", parsed = root / "parsed-time-logs";
  for (int k = 0; k < kLogs; ++k) {
    const fs::path file = source / ("client" + std::to_string(k % 10)) / ("log" + std::to_string(k) + ".md");
    if (!utils::file_io::make_dirs(file.parent_path()) || !utils::file_io::write_text(file, log_text(k)))
      std::abort();
  }
  const auto first_start = Clock::now();
  auto first = time_logs::parse_time_log_source_file(source, parsed, 1.0, false);
  if (!first || first->parsed != kLogs) std::abort();
  std::printf("first parse of %d logs: %.0f ms\n", kLogs, seconds_since(first_start) * 1e3);

  // Alternate the two, five of each, so a change in machine load falls on both; the ratio of each
  // pair, and the median of those.
  bench::HostLoad host;
  std::vector<double> floors, checks, ratios;
  for (int round = 0; round < 5; ++round) {
    floors.push_back(read_and_hash(source));
    checks.push_back(recheck(source, parsed));
    ratios.push_back(checks.back() / floors.back());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double ratio = median(ratios);
  std::printf(
      "walk, read and hash: median %.1f ms; re-check of unchanged logs: median %.1f ms; ratio median %.2fx "
      "(min %.2f, max %.2f)\n",
      median(floors) * 1e3, median(checks) * 1e3, ratio, *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()));
  const bool met = ratio <= 1.5;
  std::printf("goal: at most 1.5x: %s (%s)\n", met ? "met" : "MISSED", host.text().c_str());
  return met ? 0 : 1;
}
