/*
 * Decides under one mutex whether a log line may go out, by comparing it with the last line let
 * through for its key; entries are replaced but not erased, so the table gains one per distinct
 * key.
 */
#include "decisions/money_round/log_throttle.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace tavrin::decisions {
namespace {

struct LastLine {
  std::string detail;
  std::chrono::steady_clock::time_point at;
};

// Transparent lookups, so a call that is held back copies nothing.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

std::mutex table_mutex;
std::unordered_map<std::string, LastLine, KeyHash, std::equal_to<>> table;

}  // namespace

bool log_throttle_allows_at(std::string_view key, std::string_view detail,
                            std::chrono::steady_clock::time_point now,
                            std::chrono::steady_clock::duration window) {
  // Held across both the lookup and the write, so two threads asking with the same new line cannot
  // both be let through.
  std::lock_guard lock(table_mutex);
  auto it = table.find(key);
  if (it == table.end()) {
    table.emplace(std::string(key), LastLine{std::string(detail), now});
    return true;
  }
  auto elapsed = now > it->second.at ? now - it->second.at : std::chrono::steady_clock::duration::zero();
  // Returns before the write below, so a held line does not push the stored time forward.
  if (it->second.detail == detail && elapsed < window) return false;
  it->second = LastLine{std::string(detail), now};
  return true;
}

bool log_throttle_allows(std::string_view key, std::string_view detail) {
  return log_throttle_allows_at(key, detail, std::chrono::steady_clock::now(), kLogThrottleWindow);
}

}  // namespace tavrin::decisions
