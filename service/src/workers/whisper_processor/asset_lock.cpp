/*
 * Writes the lock value for a note and decides whether a lock found in one may be ignored. The
 * decision itself works only on the facts handed to it, and asset_lock_is_stale gathers those from
 * the running machine. Whatever cannot be judged counts as held.
 */
#include "workers/whisper_processor/asset_lock.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/host.h"
#include "platform/process_liveness.h"

namespace tavrin::workers {
namespace {
constexpr std::string_view kLog = "tavrin::workers::whisper_processor";

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Decimal with an optional leading "+" (and "-" when signed); nothing else around it.
template <class T>
std::optional<T> read_decimal(std::string_view text) {
  // std::from_chars does not accept a plus sign, so it is removed first. The second sign check
  // keeps "+-5" from being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects values out of range, such as 4294967296 for a 32-bit pid, and trailing text, as in
  // "12x".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parts are views into `text`, which must outlive them. An empty text gives one empty part.
std::vector<std::string_view> split_colons(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto cut = text.find(':');
    parts.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return parts;
    text.remove_prefix(cut + 1);
  }
}

}  // namespace

std::string make_asset_lock_value() {
  return fmt::format("{}:{}:{}", platform::host_name().value_or("unknown"), ::getpid(), unix_now());
}

namespace detail {

bool asset_lock_is_stale_with(const std::optional<std::string>& lock, const LockFacts& facts) {
  if (!lock) return false;
  const auto parts = split_colons(*lock);
  if (parts.size() < 3) return false;
  const auto pid = read_decimal<std::uint32_t>(parts[1]);
  const auto taken = read_decimal<std::int64_t>(parts[2]);
  if (pid && *pid == facts.own_pid) return false;
  // On this host the process decides and age plays no role: a live holder keeps its lock for
  // hours, a dead one loses it at once. An unreadable pid or an unknown host falls through to the
  // age rule.
  if (pid && facts.host && !facts.host->empty() && *facts.host == parts[0]) {
    if (facts.process_alive(*pid)) return false;
    TV_WARN(kLog, "Lock holder pid {} is no longer running (this host): {}. Ignoring lock.", *pid, *lock);
    return true;
  }
  if (!taken) return false;
  const std::int64_t age = facts.now_secs - *taken;
  // With now at 10000, a lock taken at 6400 is 3600 s old and holds; one taken at 6399 is stale. A
  // time in the future gives a negative age and holds.
  if (age < 3601) return false;
  TV_WARN(kLog, "Lock is stale ({}s old, foreign host): {}. Ignoring lock.", age, *lock);
  return true;
}

}  // namespace detail

bool asset_lock_is_stale(const models::AssetFrontmatter& note) {
  if (!note.lock) return false;
  return detail::asset_lock_is_stale_with(
      note.lock,
      {static_cast<std::uint32_t>(::getpid()), platform::host_name(), unix_now(),
       [](std::uint32_t pid) { return platform::process_is_alive(static_cast<std::int32_t>(pid)); }});
}

}  // namespace tavrin::workers
