/*
 * Decides from successive captures of a session's pane whether its round goes on, gets a nudge or
 * is stopped. watch_activity compares a hash of the pane with the session's record, derives an
 * idle time, and from that judges a pending note first and a stall second. record_note_delivery
 * feeds notes into the same records, which are guarded by a mutex because other threads use them
 * too. pane_still_moves keeps a separate table, and keep_pane_records prunes both.
 */
#include "integrations/agents/sweeper/activity_watch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/log.h"
#include "decisions/terminal_text/agent_screens.h"
#include "decisions/terminal_text/dialog_options.h"
#include "integrations/agents/agent_harness.h"
#include "integrations/agents/completed_sessions.h"
#include "integrations/agents/held_rounds.h"
#include "integrations/agents/pane_io.h"
#include "integrations/agents/sweeper/open_card.h"
#include "integrations/agents/sweeper/session_sweeper.h"
#include "integrations/agents/sweeper/sweeper_tmux.h"
#include "integrations/agents/tmux_program.h"
#include "utils/files/file_hash.h"

namespace tavrin::integrations::agents {

namespace {

constexpr std::string_view kLog = "tavrin::integrations::agents::sweeper";
constexpr std::int64_t kNoteWaitSecs = 180;
constexpr std::int64_t kStallSecs = 600;
constexpr std::int64_t kDialogStallSecs = 60;
constexpr std::int64_t kNudgeWindowSecs = 3600;
constexpr std::size_t kMaxNudges = 3;
constexpr std::int64_t kStillWindowSecs = 1200;

// The two mutexes are never held together, so they need no locking order. std::less<> allows
// lookups by string_view without building a string.
struct WatchTables {
  std::mutex records_mu;
  std::map<std::string, PaneRecord, std::less<>> records;
  // The max-age rule's own memory of each pane; the sweeper thread alone uses it.
  std::mutex still_mu;
  // Session to the last hash seen and the time it was first seen.
  std::map<std::string, std::pair<std::uint64_t, std::int64_t>, std::less<>> still;
};

WatchTables& watch_tables() {
  static WatchTables t;
  return t;
}

std::uint64_t hash_lines(const std::vector<std::string_view>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The separator keeps line boundaries in the hash: "ab", "c" and "a", "bc" would otherwise
    // join to the same text.
    if (i) joined += '\n';
    joined += lines[i];
  }
  return utils::xxh3_64(joined);
}

// The round waits on the person (an open card, a sign-in, a menu on its pane).
bool waits_on_person(const std::string& session, std::string_view pane) {
  return open_card_waiting(session) || is_signed_out_session(session) ||
         decisions::parse_dialog_options(pane).has_value();
}

// Stops the round after recording why and holding it to start again; the kill's outcome.
Result<void> end_and_hold(const std::string& session, std::string_view reason, std::string_view pane,
                          std::int64_t now) {
  record_completed_session(session, reason);
  (void)hold_round(session, reason, decisions::last_non_empty_line(pane), now);
  return kill_tmux_session(session);
}

}  // namespace

std::string format_wait(std::int64_t seconds) {
  // Minutes are cut, not rounded: 119 gives "119 s", while 120 and 179 both give "2 min".
  if (seconds < 120) return fmt::format("{} s", seconds);
  return fmt::format("{} min", seconds / 60);
}

WatchOutcome watch_activity(const std::vector<std::string>& tmux_base, const std::string& session,
                            std::int64_t now, const AgentHarness& harness) {
  const SweeperTmux tmux{tmux_base};
  const auto pane = tmux.capture(session);
  // The record stays untouched, so its clocks run on through a failed capture.
  if (!pane) return WatchOutcome::goes_on;
  const std::uint64_t hash = hash_lines(decisions::stable_pane_lines(*pane));
  const bool dialog = harness.is_blocking_dialog(*pane);
  const bool notice = dialog && harness.is_notice_awaiting_enter(*pane);

  std::int64_t idle = 0;
  bool judge_note = false;
  {
    // The lock covers only the record update; idle and judge_note carry the outcome out, so no
    // tmux call or sleep happens under it.
    std::lock_guard lock(watch_tables().records_mu);
    auto [it, made] = watch_tables().records.try_emplace(session);
    PaneRecord& r = it->second;
    if (made) {
      r.screen_hash = hash;
      r.last_change = now;
    } else if (hash != r.screen_hash) {
      // Example: a note at 1000 is pending with 0 moves. A change at 1005 sets moves to 1, and one
      // at 1030 clears pending. Without the second change and with no dialog, the note is judged
      // from 1185 on.
      r.screen_hash = hash;
      r.last_change = now;
      // The first change after a note is the note itself showing up; the next one is a reaction.
      if (r.note.pending && r.note.moves == 0)
        r.note.moves = 1;
      else
        r.note = PaneNote{false, now, 1};
    }
    if (dialog) {
      // Set only when the dialog first shows, so redraws inside it do not restart its clock.
      if (!r.dialog_since) r.dialog_since = now;
    } else {
      r.dialog_since.reset();
    }
    idle = now - (dialog ? *r.dialog_since : r.last_change);
    // Both waits are needed: a pane already still for 500 s when a note arrives must not be judged
    // 10 s later.
    judge_note = r.note.pending && idle >= kNoteWaitSecs && now - r.note.at >= kNoteWaitSecs;
  }

  if (judge_note) {
    // A dialog spares the round here only; the stall check below handles it with its shorter
    // limit.
    const bool spared = is_parked_on_usage_limit(session) || dialog || waits_on_person(session, *pane);
    {
      // The note is judged once, spared or not.
      std::lock_guard lock(watch_tables().records_mu);
      // Looked up again because the lock was released and the record may have been pruned since.
      if (auto it = watch_tables().records.find(session); it != watch_tables().records.end())
        it->second.note.pending = false;
    }
    if (!spared) {
      TV_WARN(kLog,
              "sweeper: {} has not reacted to the person's note for {} — ending it to start again on what "
              "was asked",
              session, format_wait(idle));
      if (auto killed = end_and_hold(session, "no_answer", *pane, now); !killed)
        TV_WARN(kLog, "sweeper: failed to kill {} that was not answering: {}", session,
                killed.error().to_string());
      return WatchOutcome::ended;
    }
  }

  if (idle < (dialog ? kDialogStallSecs : kStallSecs)) return WatchOutcome::goes_on;

  bool spared = is_parked_on_usage_limit(session);
  // In a dialog only a usage limit spares the round; an open card or a menu on the pane does not
  // hold back the nudge.
  if (!spared && !dialog) spared = waits_on_person(session, *pane);
  std::size_t nudges = 0;
  {
    std::lock_guard lock(watch_tables().records_mu);
    auto it = watch_tables().records.find(session);
    if (it == watch_tables().records.end()) return WatchOutcome::goes_on;
    PaneRecord& r = it->second;
    // The window slides: a nudge at 1000 stops counting at 4600.
    std::erase_if(r.nudges, [&](std::int64_t at) { return now - at >= kNudgeWindowSecs; });
    // Counts earlier nudges only: 0 to 2 lead to another nudge, 3 to the stop. Without a dialog, a
    // pane still since 0 is nudged at 600, 1200 and 1800 at the earliest and stopped at 2400.
    nudges = r.nudges.size();
    if (!spared && nudges < kMaxNudges) {
      // Pressing Enter on a notice does not use up the allowance.
      if (!notice) r.nudges.push_back(now);
      // The wait starts over after every nudge.
      r.last_change = now;
      // In a dialog idle is measured from dialog_since, so resetting last_change alone would cause
      // another nudge at the next look.
      if (dialog) r.dialog_since = now;
    }
  }
  // The clocks were not reset, so a pane that stays still can be nudged at the first look after
  // the reason to spare it ends.
  if (spared) return WatchOutcome::goes_on;
  const bool busy = dialog || harness.is_busy(*pane);

  if (nudges < kMaxNudges) {
    if (notice) {
      TV_INFO(kLog, "sweeper: {} held {} by the harness's own notice — pressing Enter", session,
              format_wait(idle));
      tmux.key(session, "Enter");
      return WatchOutcome::goes_on;
    }
    const std::string_view state = dialog ? "held in the harness's own dialog"
                                   : busy ? "frozen mid-turn"
                                          : "idle at its prompt";
    TV_WARN(kLog, "sweeper: {} has not moved for {} ({}) — interrupting and nudging", session,
            format_wait(idle), state);
    if (busy) {
      tmux.key(session, "Escape");
      // Gives the interrupt time to take effect before the nudge is typed.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    // A failed send is already counted, and the next try comes only after a full wait.
    if (auto sent = send_text(tmux.base, session, harness.stall_nudge()); !sent)
      TV_WARN(kLog, "sweeper: could not nudge {}: {}", session, sent.error().to_string());
    return WatchOutcome::goes_on;
  }

  TV_WARN(kLog, "sweeper: {} still stalled after {} nudges in {} min — stopping it", session, kMaxNudges,
          kNudgeWindowSecs / 60);
  if (auto killed = end_and_hold(session, "stalled", *pane, now); !killed)
    TV_WARN(kLog, "sweeper: failed to kill stalled {}: {}", session, killed.error().to_string());
  return WatchOutcome::ended;
}

// Keeps its own hash and time, so a nudge that resets last_change does not by itself count as
// movement.
bool pane_still_moves(const std::vector<std::string>& tmux_base, const std::string& session,
                      std::int64_t now) {
  const auto read = SweeperTmux{tmux_base}.run({"capture-pane", "-p", "-t", exact_tmux_target(session)});
  // A pane that cannot be read may still move: the round is not reaped on a read that failed,
  // only once tmux says it has gone.
  if (!read) return true;
  if (!read->success()) return !tmux_says_no_session(*read);
  const std::uint64_t hash = hash_lines(decisions::pane_lines_without_activity(read->out));
  std::lock_guard lock(watch_tables().still_mu);
  auto [it, made] = watch_tables().still.try_emplace(session, hash, now);
  // A hash first seen at 1000 still counts as moving at 2199, but no longer at 2200.
  if (!made && it->second.first == hash) return now - it->second.second < kStillWindowSecs;
  it->second = {hash, now};
  return true;
}

void record_note_delivery(std::string_view session, std::int64_t at) {
  std::lock_guard lock(watch_tables().records_mu);
  auto [it, made] = watch_tables().records.try_emplace(std::string(session));
  // The note can arrive before the first look. The placeholder hash 0 then makes that look count
  // as the note showing up, and last_change starts at the delivery, not at 0.
  if (made) {
    it->second.screen_hash = 0;
    it->second.last_change = at;
  }
  // Replaces any earlier note, so its wait starts over.
  it->second.note = PaneNote{true, at, 0};
}

std::optional<PaneRecord> pane_record(std::string_view session) {
  std::lock_guard lock(watch_tables().records_mu);
  const auto it = watch_tables().records.find(session);
  if (it == watch_tables().records.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> session_moved_at(std::string_view session) {
  auto record = pane_record(session);
  if (!record) return std::nullopt;
  // Nudges and Enter presses set this time too, not only changes of the pane.
  return record->last_change;
}

// A session missing from `live` loses its nudge count and any pending note; if it appears again,
// it starts afresh.
void keep_pane_records(const std::set<std::string>& live) {
  {
    std::lock_guard lock(watch_tables().records_mu);
    std::erase_if(watch_tables().records, [&](const auto& e) { return !live.contains(e.first); });
  }
  std::lock_guard lock(watch_tables().still_mu);
  std::erase_if(watch_tables().still, [&](const auto& e) { return !live.contains(e.first); });
}

}  // namespace tavrin::integrations::agents
