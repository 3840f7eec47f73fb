// Test helper: collects the log lines written while it lives, as "LEVEL target: message".
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace tavrin::log {

class LogCapture {
 public:
  LogCapture() {
    id_ = add_observer([this](Level level, std::string_view target, std::string_view message) {
      {
        std::lock_guard lock(mu_);
        lines_.push_back(fmt::format("{} {}: {}", level_name(level), target, message));
      }
      added_.notify_all();
    });
  }
  ~LogCapture() { remove_observer(id_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // True when some captured line contains `text`.
  bool contains(std::string_view text) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Waits until some captured line contains `text`, at most `limit`; true when one does.
  bool wait_for(std::string_view text, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mu_);
    return added_.wait_for(lock, limit, [&] {
      for (const auto& l : lines_)
        if (l.find(text) != std::string::npos) return true;
      return false;
    });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable added_;
  std::vector<std::string> lines_;
  int id_ = 0;
};

}  // namespace tavrin::log
