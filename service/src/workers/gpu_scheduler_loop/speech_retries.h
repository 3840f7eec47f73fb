// When a note whose run stalled (its audio could not be read yet, the engine did not answer) may
// be tried again. Each stall doubles the wait, from 10 s up to 10 minutes, so a recording that
// never becomes readable does not keep the engine busy every few seconds until it settles; a
// run that ends any other way forgets the note. Kept in memory only: a restart tries at once.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace tavrin::workers {

inline constexpr std::chrono::seconds kSpeechRetryFirst{10};
inline constexpr std::chrono::seconds kSpeechRetryMost{600};

class SpeechRetries {
 public:
  using Clock = std::chrono::steady_clock;
  // Notes one more stall of `path`; answers the wait before its next try.
  std::chrono::seconds stalled(const std::string& path, Clock::time_point now = Clock::now());
  // Whether `path` may be tried now: never stalled, or its wait has passed.
  bool due(const std::string& path, Clock::time_point now = Clock::now()) const;
  void forget(const std::string& path);

 private:
  struct Wait {
    int stalls = 0;
    Clock::time_point until;
  };
  mutable std::mutex mu_;
  std::map<std::string, Wait> waits_;
};

}  // namespace tavrin::workers
