/*
 * Reads the calling thread's scheduler counts from Linux's /proc, and splits its core mask between
 * that thread and its helpers.
 */
#include "services/registry_index/rebuild/rebuild_threads.h"

#include <cstdio>

namespace tavrin::services {

SchedTimes thread_sched() {
  SchedTimes out;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "re")) {
    unsigned long long ran = 0, queued = 0;
    if (std::fscanf(f, "%llu %llu", &ran, &queued) == 2)
      out = {std::chrono::nanoseconds(ran), std::chrono::nanoseconds(queued)};
    std::fclose(f);
  }
  return out;
}

ReservedCore::ReservedCore() {
  if (::sched_getaffinity(0, sizeof own_, &own_) != 0) return;
  const int cpu = ::sched_getcpu();
  if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &own_) || CPU_COUNT(&own_) < 2) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // With a mask of cores 0 to 3 and the thread on 2, it gets {2} and the others {0, 1, 3}. If
  // pinning fails, both flags stay false and keep_to changes nothing.
  others_.set_ = own_;
  CPU_CLR(cpu, &others_.set_);
  others_.on_ = reserved_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
}

ReservedCore::~ReservedCore() {
  if (reserved_) (void)::sched_setaffinity(0, sizeof own_, &own_);
}

}  // namespace tavrin::services
