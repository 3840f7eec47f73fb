// Test helper: the log lines of the targets below a prefix, collected while it lives, with a
// future for the first line that holds a given text (to wait for a task without sleeping).
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"

namespace tavrin::testing {

class LogLines {
 public:
  // Lines of `level` or more severe, for targets starting with `target_prefix`. Sets the
  // process's filter to let them through (info at least).
  explicit LogLines(std::string target_prefix, log::Level level = log::Level::info)
      : prefix_(std::move(target_prefix)), level_(level) {
    log::set_filter(level > log::Level::info ? log::level_name(level) : "info");
    id_ = log::add_observer([this](log::Level at, std::string_view target, std::string_view message) {
      if (at > level_ || !target.starts_with(prefix_)) return;
      std::lock_guard lock(mu_);
      lines_.emplace_back(message);
      for (auto& [text, promise] : waits_)
        if (promise && message.find(text) != std::string_view::npos) {
          promise->set_value();
          promise.reset();
        }
    });
  }
  ~LogLines() { log::remove_observer(id_); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  bool has(std::string_view line) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_)
      if (l == line) return true;
    return false;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The lines so far, forgetting them.
  std::vector<std::string> take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }
  // Ready once a line written from now on holds `text`.
  std::future<void> when(std::string text) {
    std::lock_guard lock(mu_);
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    waits_.emplace_back(std::move(text), std::move(promise));
    return future;
  }

 private:
  std::string prefix_;
  log::Level level_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<std::pair<std::string, std::shared_ptr<std::promise<void>>>> waits_;
  int id_ = 0;
};

}  // namespace tavrin::testing
