// Test helper: the log lines of one target while the helper lives.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace tavrin::testing {

// The observer holds a pointer to this object, so it must stay at one address until the destructor
// removes it; copying is disabled for that reason.
class LogLines {
 public:
  explicit LogLines(std::string target) : target_(std::move(target)) {
    id_ = log::add_observer([this](log::Level, std::string_view target, std::string_view message) {
      if (target != target_) return;
      // Lines may be logged from other threads. target_ is const, so the check above needs no
      // lock.
      std::lock_guard lock(mu_);
      lines_.emplace_back(message);
    });
  }
  ~LogLines() { log::remove_observer(id_); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // Matches a whole message, not a part of one.
  bool has(std::string_view line) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_)
      if (l == line) return true;
    return false;
  }
  // Returns a copy, so the caller can go through it while logging continues.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  const std::string target_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  int id_ = 0;
};

}  // namespace tavrin::testing
