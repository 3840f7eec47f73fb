/*
 * Turns measurements into log lines by reporting changes of state, not states: on_probe speaks at
 * the second failure in a row and at the success that ends it, on_heartbeat at the start and end
 * of a stall. The two meet in stalled_, which on_heartbeat sets and take_probe_turn reads, so no
 * probe turn is given during a known stall. Calls in between return nothing.
 */
#include "daemon/runtime_watch/watch_logic.h"

#include <fmt/format.h>

namespace tavrin::daemon {

namespace {
// At most this many requests are named in one log line; the rest are counted.
constexpr std::size_t kListedRequests = 20;

// Exactly 20 items are all named; 21 give 20 names and "and 1 more". An empty list gives an empty
// string, so the line ends in "[]".
std::string joined(const std::vector<std::string>& items) {
  if (items.size() <= kListedRequests) return fmt::format("{}", fmt::join(items, ", "));
  return fmt::format("{}, and {} more", fmt::join(items.begin(), items.begin() + kListedRequests, ", "),
                     items.size() - kListedRequests);
}
double as_secs(std::uint64_t ms) {
  return static_cast<double>(ms) / 1000.0;
}
}  // namespace

RuntimeWatchLogic::RuntimeWatchLogic(RuntimeWatchTimings timings, Clock::time_point started,
                                     InflightSnapshot snapshot)
    : timings_(timings), snapshot_(std::move(snapshot)), last_probe_(started) {}

bool RuntimeWatchLogic::take_probe_turn(std::uint16_t port, Clock::time_point now) {
  if (port == 0 || stalled_) return false;
  auto since = std::chrono::duration_cast<std::chrono::seconds>(now - last_probe_).count();
  // The negative case is tested first, because the cast would turn it into a huge value that
  // passes.
  if (since < 0 || static_cast<std::uint64_t>(since) < timings_.probe_every_secs) return false;
  last_probe_ = now;
  return true;
}

std::optional<std::string> RuntimeWatchLogic::on_probe(const std::optional<std::string>& failure,
                                                       std::uint16_t port, Clock::time_point now,
                                                       std::uint64_t heartbeat_age) {
  if (!failure) {
    consecutive_failures_ = 0;
    if (!failing_since_) return std::nullopt;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - *failing_since_).count();
    failing_since_.reset();
    return fmt::format("runtime watch: /status answers again after about {}s", secs);
  }
  ++consecutive_failures_;
  // Testing for exactly 2 keeps a third or later failure silent until a success sets the count
  // back to zero.
  if (consecutive_failures_ != 2) return std::nullopt;
  failing_since_ = now;
  return fmt::format(
      "runtime watch: /status on port {} did not answer twice ({}) while the runtime heartbeat is {:.1f}s "
      "old: "
      "requests in flight: [{}]",
      port, *failure, as_secs(heartbeat_age), joined(snapshot_(timings_.probe_list_min_age_secs)));
}

std::optional<std::string> RuntimeWatchLogic::on_heartbeat(std::uint64_t now_ms, std::uint64_t heartbeat_ms) {
  const std::uint64_t age = heartbeat_age_ms(now_ms, heartbeat_ms);
  const bool stalled_now = age >= timings_.stall_ms;
  std::optional<std::string> line;
  if (stalled_now && !stalled_) {
    line =
        fmt::format("runtime watch: the async runtime has run no task for {:.1f}s — requests in flight: [{}]",
                    as_secs(age), joined(snapshot_(timings_.stall_list_min_age_secs)));
    // Kept so that the closing line measures from the last stamp before the stall, not from when
    // it was noticed.
    stall_heartbeat_ = heartbeat_ms;
  } else if (!stalled_now && stalled_) {
    line = fmt::format("runtime watch: the runtime is answering again after about {}s",
                       heartbeat_age_ms(now_ms, stall_heartbeat_) / 1000);
  }
  stalled_ = stalled_now;
  return line;
}

}  // namespace tavrin::daemon
