// The main of a bench made of Google Benchmark cases: runs them, then checks each bound (one
// case's time against another's of the same run) and prints the verdicts with the host's load
// and CPU steal. Exits 1 when a bound is missed; filtered-out cases are not checked.
//
//   int main(int argc, char** argv) {
//     return bench::run_benchmarks(argc, argv, {{"BM_Full", "BM_Floor", 2.0, "full parse / floor"}});
//   }
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host_load.h"

namespace bench {

struct Bound {
  const char* measured;  // a case's name
  const char* against;   // the case it is compared with
  double most;           // the ratio it may reach
  const char* label;
};

namespace detail {
// Keeps each case's time per iteration beside the usual console output.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};
}  // namespace detail

inline int run_benchmarks(int argc, char** argv, const std::vector<Bound>& bounds = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  HostLoad host;
  detail::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  int status = 0;
  for (const Bound& b : bounds) {
    const auto measured = reporter.times.find(b.measured), against = reporter.times.find(b.against);
    if (measured == reporter.times.end() || against == reporter.times.end() || against->second <= 0) continue;
    const double ratio = measured->second / against->second;
    const bool met = ratio <= b.most;
    std::printf("%s: %.2fx, goal at most %.2gx: %s\n", b.label, ratio, b.most, met ? "met" : "MISSED");
    if (!met) status = 1;
  }
  std::printf("%s\n", host.text().c_str());
  return status;
}

}  // namespace bench
