/*
 * Translates between a requested cadence and the names of its sessions, ends a round that has
 * signalled, and renders progress rows as text. The prefix list and the session match both put the
 * request through read_as_cadence, so they agree on its spelling. No state is kept here: the
 * record of completed sessions and the delayed ending sit behind the calls made.
 */
#include "integrations/agents/round_bookkeeping.h"

#include <algorithm>

#include "base/log.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/session_progress.h"
#include "integrations/agents/tmux_program.h"
#include "text/case.h"
#include "time/strftime.h"
#include "time/time_zone.h"

namespace tavrin::integrations::agents {

namespace {

constexpr std::string_view kLog = "tavrin::integrations::agents::round_bookkeeping";

// Older names of a cadence that session names may still carry.
constexpr std::pair<std::string_view, std::string_view> kCadenceAliases[] = {{"growth-round", "map-scan"}};

// Folding comes before the alias lookup: "Map_Scan" becomes "map-scan" and only then the canonical
// "growth-round".
std::string read_as_cadence(std::string_view text) {
  std::string lower = text::to_lower(text);
  std::ranges::replace(lower, '_', '-');
  // Session names are read back with the canonical cadence, so the request is put the same way.
  return canonical_cadence(lower);
}

}  // namespace

std::vector<std::string> cadence_session_prefixes(std::string_view cadence) {
  // "Weekly" and "growth_round" name the rounds "weekly" and "growth-round".
  const std::string canonical = read_as_cadence(cadence);
  std::vector<std::string> names = {canonical};
  // Adds older names for the canonical one only, so "growth-round" ends up with two names and four
  // prefixes, and "weekly" with one name and two prefixes.
  for (const auto& [name, older] : kCadenceAliases)
    if (name == canonical) names.emplace_back(older);
  std::vector<std::string> prefixes;
  for (const std::string& name : names)
    for (std::string_view beginning : kRoundPrefixes) {
      std::string prefix = std::string(beginning) + name + "-";
      // A linear search drops repeats and keeps the order, which a set would lose.
      if (std::ranges::find(prefixes, prefix) == prefixes.end()) prefixes.push_back(std::move(prefix));
    }
  return prefixes;
}

// Takes the names by value so that the match can be moved out to the caller.
std::optional<std::string> match_round_session(std::vector<std::string> names, std::string_view cadence,
                                               const std::optional<std::string>& period,
                                               const std::optional<std::string>& map) {
  const std::string wanted = read_as_cadence(cadence);
  for (std::string& name : names) {
    const auto round = parse_round_session_name(name);
    // A name that doesn't parse belongs to some other session, such as "work", and is passed over.
    if (!round || round->cadence != wanted) continue;
    if (round->map != map) continue;
    // Only two differing periods rule a name out; a period missing on either side matches.
    if (round->period && period && *round->period != *period) continue;
    return std::move(name);
  }
  return std::nullopt;
}

void reap_signalled_round(const std::string& session) {
  // Recorded before the ending is scheduled, so the reason is already on file when the session
  // disappears.
  record_completed_session(session, "signalled");
  TV_INFO(kLog, "Run {} signalled complete (signal_run_complete) — reaping", session);
  reap_session_later(session);
}

std::string local_time_text(std::int64_t seconds) {
  const auto local = timefmt::TimeZone::local().to_local(timefmt::Instant{seconds, 0});
  if (!local) return std::to_string(seconds);
  return timefmt::format(local->wall, "%Y-%m-%d %H:%M:%S %z", local->offset_seconds);
}

std::string render_rounds_progress_text(const std::vector<decisions::MapScanSession>& rows) {
  if (rows.empty()) return "Progress\nNothing is running.\n";
  std::string out = "Progress\n";
  // Keeps a missing time missing instead of turning it into 1970, so that the times line can do
  // without it.
  const auto time_text = [](const std::optional<std::int64_t>& at) {
    return at ? std::optional(local_time_text(*at)) : std::nullopt;
  };
  for (const auto& row : rows) {
    out += "\n" + row.session + "\n";
    if (auto times = session_times_line(time_text(row.spawned_at), time_text(row.moved_at)))
      out += *times + "\n";
    if (row.now) out += "Now: " + *row.now + "\n";
    // A transcript without recent messages gets neither line, which keeps it apart from a round
    // whose transcript wasn't found.
    if (!row.transcript) {
      out += "No transcript found\n";
    } else if (!row.recent.empty()) {
      out += "Last messages:\n";
      for (const auto& message : row.recent) out += "  " + message_display_text(message) + "\n";
    }
  }
  return out;
}

}  // namespace tavrin::integrations::agents
