// Keys (paths) waiting for a quiet time to pass: each change moves the key's deadline on, and a
// key is taken out once its deadline has come. Key order; no lock (the owner brings one if the
// map is shared).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

namespace tavrin::utils {

template <class Key>
class QuietKeys {
 public:
  using Clock = std::chrono::steady_clock;

  void touch(Key key, Clock::time_point deadline) { due_[std::move(key)] = deadline; }
  bool empty() const { return due_.empty(); }

  // Removes and returns the keys due at or before `now` (every key without a `now`).
  std::vector<Key> take_due(Clock::time_point now = Clock::time_point::max()) {
    std::vector<Key> out;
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
  std::map<Key, Clock::time_point> due_;
};

using QuietPaths = QuietKeys<std::filesystem::path>;

}  // namespace tavrin::utils
