/*
 * Keeps a mutex-guarded table of running requests keyed by a growing number. Registering adds an
 * entry and hands back a guard whose destruction erases it, so an entry lasts as long as its
 * guard. A reader copies the entries that are old enough under the lock, then sorts and formats
 * them after releasing it, which keeps requests from waiting on that work.
 */
#include "daemon/runtime_watch/inflight_requests.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "text/truncate.h"

namespace tavrin::daemon {
namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  std::string label;
  Clock::time_point started;
};

std::atomic<std::uint64_t> counter{0};
std::mutex table_mu;
std::map<std::uint64_t, Entry>& table() {
  static auto* t = new std::map<std::uint64_t, Entry>();  // outlives late guards at exit
  return *t;
}

}  // namespace

InflightGuard::~InflightGuard() {
  if (id_ == 0) return;
  std::lock_guard lock(table_mu);
  table().erase(id_);
}

std::string inflight_label(std::string_view method, std::string_view target) {
  // Without a '?' find gives npos and substr keeps the whole target; "/logs?lines=20" is cut at 5
  // to "/logs".
  std::string_view path = target.substr(0, target.find('?'));
  if (path.empty()) return fmt::format("{} /", method);
  // A head may carry a path of many kilobytes; the watch's log lines name it, not copy it.
  const std::string_view kept = text::prefix_within_bytes(path, kMaxLabelPathBytes);
  return fmt::format("{} {}{}", method, kept, kept.size() < path.size() ? "…" : "");
}

InflightGuard register_request_in_flight(std::string label, Clock::time_point started) {
  // Pre-increment makes the first number 1, leaving 0 to mark a moved-from guard, which erases
  // nothing.
  std::uint64_t id = ++counter;
  std::lock_guard lock(table_mu);
  table().emplace(id, Entry{std::move(label), started});
  return InflightGuard(id);
}

std::vector<std::string> requests_in_flight(std::uint64_t min_age_secs, Clock::time_point now) {
  std::vector<std::pair<Clock::duration, std::string>> aged;
  {
    std::lock_guard lock(table_mu);
    for (const auto& [id, e] : table()) {
      auto age = now - e.started;
      if (age >= std::chrono::seconds(min_age_secs)) aged.emplace_back(age, e.label);
    }
  }
  // Stable, so entries of equal age stay in the map's order, lowest number first.
  std::stable_sort(aged.begin(), aged.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (const auto& [age, label] : aged)
    out.push_back(fmt::format("{} {:.1f}s", label, std::chrono::duration<double>(age).count()));
  return out;
}

}  // namespace tavrin::daemon
