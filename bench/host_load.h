// What the host was doing while a bench ran, printed beside its figures: the load average and
// the share of CPU time the hypervisor gave to other guests ("steal", from /proc/stat). On a
// shared virtual machine a high steal slows every figure of the run, and work spread over many
// cores more than work on one.
//
//   bench::HostLoad host;          // at the start of what is measured
//   ...
//   std::printf("%s\n", host.text().c_str());   // "host: load 7.10, CPU steal 3.2% over 41 s"
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cpu_steal.h"

namespace bench {

inline double load_average() {
  double load[1] = {};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

class HostLoad {
 public:
  HostLoad() : start_(cpu_times()), since_(std::chrono::steady_clock::now()) {}
  // Starts a new stretch.
  void restart() { *this = HostLoad(); }
  double steal() const { return steal_share(start_, cpu_times()); }
  std::string text() const {
    char line[128];
    std::snprintf(line, sizeof line, "host: load %.2f, CPU steal %.1f%% over %.0f s", load_average(), steal(),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - since_).count());
    return line;
  }

 private:
  CpuTimes start_;
  std::chrono::steady_clock::time_point since_;
};

// Prints the host's line when the scope ends, however main returns.
class HostLoadLine {
 public:
  ~HostLoadLine() { std::printf("%s\n", load_.text().c_str()); }

 private:
  HostLoad load_;
};

}  // namespace bench
