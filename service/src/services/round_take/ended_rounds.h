// Rounds whose sessions have ended, with commits of their own to take (round_repository.h):
// handed over by the session sweeper to the sync worker of their vault, which takes them
// between its passes, so that no take runs beside the sync's own commits, pulls and pushes.
// Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sandbox_processes.h"
#include "services/round_take/round_change_rule.h"
#include "services/round_take/round_repository.h"
#include "services/round_take/take_notices.h"
#include "services/round_take/take_records.h"

namespace tavrin::services::vault {
struct VaultRepo;
}  // namespace tavrin::services::vault

namespace tavrin::services::round_take {

struct EndedRound {
  std::string session;
  std::filesystem::path vault;   // the vault's root
  std::filesystem::path folder;  // the folder the round's repository lies in
  std::string name;              // the round's repository in it
  std::filesystem::path layers;  // the folder of its layer of the vault (round_layer.h); empty: none
  RoundStart start;
  int attempts = 0;  // takes tried that met a moving branch or a held lock
  // The folder of the rounds' take records (take_records.h); empty: the round has none.
  std::filesystem::path takes;
  std::int64_t started_at = 0;
  std::optional<TakeStep> cut_off;  // a take of an earlier run of the service, cut off there
  std::optional<TakeStep> checked;  // the round's work as an earlier take checked it (TakeJournal)
  std::string waits;                // why its take waits, as last told (RoundTakeKind::waiting)
  // What its sandbox showed it of the vault (round_change_rule.h), by which its work is taken;
  // none where no sandbox held it.
  std::optional<RoundSight> sandbox;
  int failures = 0;  // takes that failed otherwise (a full disk): tried again later
  std::chrono::steady_clock::time_point not_before{};
  std::optional<platform::ProcessStamp> pane;  // its pane's first process, when known
  bool layered = false;                        // its layer's space is its keeper's (TakeRecord)
  bool lost_told = false;                      // the person was told its space was gone
};

// Says in the log and to the person that a take record was set aside (take_records.h), and why,
// naming what of the round is kept (of `kept`, those there) until the person has seen it.
void tell_take_record_set_aside(const SetAsideRecord& aside,
                                const std::vector<std::filesystem::path>& kept = {});

// What the person is told of a round whose space was gone before its take.
inline constexpr std::string_view kLostSpaceWords =
    "its own space was gone before its work could be taken (the process that held that space had ended), "
    "and everything the round kept there went with it: what it had changed there and not yet handed back is "
    "lost";

// Says in the log and to the person why the take of `round` waits (its "waiting" notice and
// record), once for each reason: HEAD not on its branch, a lock another program holds, the
// person's merge or rebase in progress, which is theirs to finish first.
void tell_ended_round_waits(EndedRound& round, std::string why);

// The sync worker of the vault at `root` takes the rounds handed over for it; `wake` is called
// after each hand-over. A later call for the same root replaces the earlier.
void serve_ended_rounds(const std::filesystem::path& root, std::function<void()> wake);
void stop_serving_ended_rounds(const std::filesystem::path& root);

// Wakes the worker that serves the vault at `root`, if one does (a lock its rounds waited for
// went: held_lock_watch.h).
void wake_ended_rounds(const std::filesystem::path& root);

// Hands `round` over to the worker that serves its vault; false when none does (the caller
// takes it itself).
bool hand_over_ended_round(const EndedRound& round);

// The rounds handed over for `root`, oldest first; taken out of the queue.
std::vector<EndedRound> take_handed_over_rounds(const std::filesystem::path& root);

// Takes `round`'s commits onto the vault's branch and says in the log and to the person
// (take_notices.h) what came of it, a take of it cut off settled first (settle_cut_off_take).
// Each step is in its record, which goes once the commits are taken. None when it is worth
// trying again later: the vault's HEAD is not on the round's branch (the record says "waiting"
// and why; tried at each pass), the branch moved meanwhile or a lock was held (at most ten
// times), or the take failed otherwise (a full disk; the record says "untaken" and why, and it is
// tried again after a pause that grows to an hour); also while that pause lasts. Else the paths
// the person's branch changed in (none may have). A record naming commits no take made for the
// round (take_record_commits_fault) is set aside and told, and nothing of it is done: the round
// is no more watched (an empty answer).
std::optional<std::vector<std::string>> settle_ended_round(const vault::VaultRepo& vault, EndedRound& round);

}  // namespace tavrin::services::round_take
