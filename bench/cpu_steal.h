// The machine's CPU counters from /proc/stat: all time, and the time the hypervisor gave to other
// guests ("steal"). On a shared virtual machine the steal slows one side of a timed pair more
// than the other, so benches print it beside their ratios.
#pragma once

#include <fstream>
#include <string>

namespace bench {

struct CpuTimes {
  unsigned long long total = 0, steal = 0;
};

inline CpuTimes cpu_times() {
  CpuTimes out;
  std::ifstream in("/proc/stat");
  std::string cpu;
  unsigned long long v[8] = {};
  if (in >> cpu && cpu == "cpu" && in >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6] >> v[7]) {
    for (auto x : v) out.total += x;
    out.steal = v[7];
  }
  return out;
}

// The share of CPU time stolen between the two readings, in percent.
inline double steal_share(const CpuTimes& from, const CpuTimes& to) {
  return to.total > from.total
             ? 100.0 * static_cast<double>(to.steal - from.steal) / static_cast<double>(to.total - from.total)
             : 0.0;
}

}  // namespace bench
