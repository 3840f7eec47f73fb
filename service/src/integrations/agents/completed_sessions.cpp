/*
 * Keeps a mutex-guarded queue of ended sessions and turns round session names into a status line
 * or JSON. Recording, listing and lookup hold the lock for as long as they touch the queue and
 * hand back copies or a bool, so nothing outside refers into it. The finish check looks for a
 * sentinel on disk before it asks the queue, and the status line uses that answer for its
 * "finishing" mark. The mutex is not recursive: code that holds it must not call another function
 * here that locks it.
 */
#include "integrations/agents/completed_sessions.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "codec/json_members.h"
#include "integrations/agents/session_names.h"
#include "time/rfc3339.h"
#include "time/strftime.h"
#include "time/time_zone.h"

namespace tavrin::integrations::agents {

namespace {

constexpr std::size_t kCompletedKept = 32;

std::mutex completed_mutex;
// Built on first use; the reference may be used only while completed_mutex is held.
std::deque<CompletedSession>& completed_queue() {
  static std::deque<CompletedSession> queue;
  return queue;
}

// Gives empty text when the time has no local form, so the status line then shows nothing after
// "started".
std::string local_start_text(std::int64_t seconds) {
  const auto local = timefmt::TimeZone::local().to_local(timefmt::Instant{seconds, 0});
  if (!local) return {};
  return timefmt::format(local->wall, "%Y-%m-%d %H:%M");
}

}  // namespace

void record_completed_session(std::string_view session, std::string_view reason) {
  std::lock_guard lock(completed_mutex);
  auto& queue = completed_queue();
  // A repeat changes neither the stored reason nor the place in the queue. Once newer sessions
  // have pushed an entry out, the same session can be recorded again.
  if (std::any_of(queue.begin(), queue.end(),
                  [&](const CompletedSession& e) { return e.session == session; }))
    return;
  queue.push_back({std::string(session), std::string(reason), timefmt::format_rfc3339(timefmt::now())});
  while (queue.size() > kCompletedKept) queue.pop_front();
}

std::vector<CompletedSession> list_completed_sessions() {
  std::lock_guard lock(completed_mutex);
  return {completed_queue().begin(), completed_queue().end()};
}

nlohmann::ordered_json completed_session_json(const CompletedSession& entry) {
  return {{"session", entry.session}, {"reason", entry.reason}, {"at", entry.at}};
}

bool session_finished_check(std::string_view session) {
  if (auto sentinel = completion_sentinel_seen(session)) {
    // symlink_status examines the path itself and not a link's target, so a dangling link counts
    // as present. A missing path sets ec, and the answer then comes from the list.
    std::error_code ec;
    (void)std::filesystem::symlink_status(*sentinel, ec);
    if (!ec) return true;
  }
  return completed_session_listed(session);
}

bool completed_session_listed(std::string_view session) {
  std::lock_guard lock(completed_mutex);
  const auto& queue = completed_queue();
  return std::any_of(queue.begin(), queue.end(),
                     [&](const CompletedSession& e) { return e.session == session; });
}

std::optional<std::string> session_status_line(std::string_view session) {
  const auto round = parse_round_session_name(session);
  if (!round) return std::nullopt;
  std::string scope;
  // A map takes precedence over a period when the name carries both.
  if (round->map)
    scope = fmt::format("map `{}`", *round->map);
  else if (round->period)
    scope = fmt::format("period {}", *round->period);
  else if (round->cadence == "growth-round")
    scope = "every map";
  else
    scope = "no map or period";
  return fmt::format("- {} · {} · started {}{} ({})", round->cadence, scope,
                     local_start_text(round->spawned_at),
                     session_finished_check(session) ? ", finishing" : "", session);
}

nlohmann::ordered_json round_session_entries(const std::vector<std::string>& sessions) {
  auto entries = nlohmann::ordered_json::array();
  for (const std::string& name : sessions) {
    const auto round = parse_round_session_name(name);
    nlohmann::ordered_json entry = {{"session", name}};
    // Wrapping the value gives both arms of the conditional one JSON type, with nullptr becoming
    // null. A name that does not parse still gets its entry, so the result lines up with the
    // input.
    entry["cadence"] = round ? nlohmann::ordered_json(round->cadence) : nullptr;
    entry["period"] = round ? codec::text_or_null<nlohmann::ordered_json>(round->period) : nullptr;
    entry["map"] = round ? codec::text_or_null<nlohmann::ordered_json>(round->map) : nullptr;
    entry["spawned_at"] = round ? nlohmann::ordered_json(round->spawned_at) : nullptr;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tavrin::integrations::agents
