// The activity watch over round sessions that have not signalled completion: what each pane
// looked like and since when, a person's note waiting for the agent to react, and the stall
// nudges. A round idle 10 minutes (1 minute in one of the agent's own dialogs) is interrupted
// and nudged, at most 3 times an hour, then stopped as "stalled" and held; a round that does not
// react to a person's note within 3 minutes is stopped as "no_answer" and held, unless it waits
// on a usage limit, an open card, a sign-in or a menu. Runs on the sweeper thread, except the
// note recording and the readers.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::integrations::agents {

struct PaneNote {
  bool pending = false;
  std::int64_t at = 0;      // when it was delivered
  std::uint32_t moves = 0;  // pane changes since; the first one is the note showing up
  bool operator==(const PaneNote&) const = default;
};

// What the watch remembers of one session.
struct PaneRecord {
  std::optional<std::int64_t> dialog_since;  // one of the agent's own dialogs shown since
  PaneNote note;
  std::vector<std::int64_t> nudges;  // times of the stall nudges
  std::uint64_t screen_hash = 0;     // of the pane's stable lines
  std::int64_t last_change = 0;      // when the hash last changed, or the record was made
  bool operator==(const PaneRecord&) const = default;
};

enum class WatchOutcome { goes_on, ended };

class AgentHarness;

// One look at the round session `session` at `now` (UTC Unix seconds) through the multiplexer
// argv `tmux`, its pane read as `harness` (the session's engine) draws it: record movement, judge
// a pending note once, nudge or stop a stalled round.
WatchOutcome watch_activity(const std::vector<std::string>& tmux, const std::string& session,
                            std::int64_t now, const AgentHarness& harness);

// Whether the pane (without what changes while the agent merely waits) changed within the last
// 20 minutes; a first look, and a pane that cannot be read (other than by tmux saying the
// session has gone), count as moving. For the sweeper's max-age backstop.
bool pane_still_moves(const std::vector<std::string>& tmux, const std::string& session, std::int64_t now);

// A person's note reached `session` at `at`: the watch now waits for the agent to react.
void record_note_delivery(std::string_view session, std::int64_t at);

// "<n> s" below two minutes, else "<whole minutes> min".
std::string format_wait(std::int64_t seconds);

// The session's record (a copy); none when the watch has not seen it.
std::optional<PaneRecord> pane_record(std::string_view session);
// When the session's pane last changed, as the watch saw it; none without a record.
std::optional<std::int64_t> session_moved_at(std::string_view session);

// Keeps the records of `live` sessions only.
void keep_pane_records(const std::set<std::string>& live);

}  // namespace tavrin::integrations::agents
