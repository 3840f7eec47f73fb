// Paths waiting for a quiet time to pass: each change moves the path's deadline on, and a path
// is taken out once its deadline has come. Path order; no lock (one owner).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

namespace tavrin::workers {

class QuietPaths {
 public:
  using Clock = std::chrono::steady_clock;

  void touch(std::filesystem::path path, Clock::time_point deadline) { due_[std::move(path)] = deadline; }
  bool empty() const { return due_.empty(); }

  // Removes and returns the paths due at or before `now` (every path without a `now`).
  std::vector<std::filesystem::path> take_due(Clock::time_point now = Clock::time_point::max()) {
    std::vector<std::filesystem::path> out;
    for (auto it = due_.begin(); it != due_.end();) {
      if (it->second <= now) {
        out.push_back(it->first);
        it = due_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

 private:
  std::map<std::filesystem::path, Clock::time_point> due_;
};

}  // namespace tavrin::workers
