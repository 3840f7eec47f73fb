// How the full rebuild places its threads: the inserting thread keeps a core to itself while the
// lister, the parse workers and the other helpers keep to the rest, and the scheduler's own
// counts tell how much of a phase went to other load.
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tavrin::services {

// The calling thread's time on a core and time ready but waiting for one, from the scheduler's
// own counts: against the wall clock, how much of a phase went to other load.
struct SchedTimes {
  std::chrono::nanoseconds ran{}, queued{};
  SchedTimes operator-(const SchedTimes& o) const { return {ran - o.ran, queued - o.queued}; }
};
SchedTimes thread_sched();

// The cores a run's threads other than the inserting one keep to.
class OtherCores {
 public:
  // On such a thread, as it starts.
  void keep_to() const {
    if (on_) (void)::sched_setaffinity(0, sizeof set_, &set_);
  }
  unsigned count() const {
    return on_ ? static_cast<unsigned>(CPU_COUNT(&set_)) : std::max(1u, std::thread::hardware_concurrency());
  }

 private:
  friend class ReservedCore;
  cpu_set_t set_{};
  bool on_ = false;
};

// The core the inserting thread runs on while it inserts the notes, left to it alone: the thread
// is kept on it and the run's other threads (lister, parse workers, search rows, time logs) are
// kept off it. Niceness alone leaves the workers beside it on its core: in alternating runs at
// load 17-19 on 15 cores it waited 0.47-0.81 s for a core that way, 0.24-0.75 s with its core
// left to it. Nothing is reserved where the thread may run on one core only or its mask cannot
// be read; the thread's own mask comes back when the object goes.
class ReservedCore {
 public:
  ReservedCore();
  ~ReservedCore();
  ReservedCore(const ReservedCore&) = delete;
  ReservedCore& operator=(const ReservedCore&) = delete;

  OtherCores others() const { return others_; }

 private:
  cpu_set_t own_{};
  OtherCores others_;
  bool reserved_ = false;
};

}  // namespace tavrin::services
