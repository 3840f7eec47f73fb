/*
 * Keeps a stall count and an end time for each path, all under one mutex, so calls may come from
 * different threads.
 */
#include "workers/gpu_scheduler_loop/speech_retries.h"

#include <algorithm>

namespace tavrin::workers {

std::chrono::seconds SpeechRetries::stalled(const std::string& path, Clock::time_point now) {
  std::lock_guard lock(mu_);
  Wait& wait = waits_[path];
  // Doubling stops at the cap, so the shift never grows past it.
  const int doublings = std::min(wait.stalls, 16);
  // Stall 1 gives 10 * 1 = 10 s and stall 6 gives 320 s; stall 7 would give 640 s and is cut to
  // 600.
  const auto gap = std::min<std::chrono::seconds>(kSpeechRetryFirst * (1 << doublings), kSpeechRetryMost);
  ++wait.stalls;
  wait.until = now + gap;
  return gap;
}

bool SpeechRetries::due(const std::string& path, Clock::time_point now) const {
  std::lock_guard lock(mu_);
  auto it = waits_.find(path);
  return it == waits_.end() || now >= it->second.until;
}

void SpeechRetries::forget(const std::string& path) {
  std::lock_guard lock(mu_);
  waits_.erase(path);
}

}  // namespace tavrin::workers
