// Test helper: collects the log lines written while it lives, as "LEVEL target: message".
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"

namespace tavrin::log {

class LogCapture {
 public:
  LogCapture() {
    id_ = add_observer([this](Level level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mu_);
      lines_.push_back(fmt::format("{} {}: {}", level_name(level), target, message));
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

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  int id_ = 0;
};

}  // namespace tavrin::log
