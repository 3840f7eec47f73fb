// Held rounds: agent rounds that could not start when they were due, kept in one process-wide
// list mirrored to "held-rounds.json" in the per-vault cache folder, and retried on a back-off
// schedule (1, 5, 15 and 60 minutes). The list in memory is the truth; the file is rewritten
// whole, atomically, after every change, and a file that cannot be read counts as empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"

namespace tavrin::integrations::agents {

struct HeldRound {
  std::string cadence;
  std::optional<std::string> period;
  std::optional<std::string> map;
  std::string reason;  // "signed_out" is never given up
  std::string line;
  std::string since;  // local RFC 3339 time of the first hold
  std::uint32_t attempts = 0;
  std::int64_t next_try = 0;  // Unix seconds
  friend bool operator==(const HeldRound&, const HeldRound&) = default;
};

template <class V>
void describe(V& v, HeldRound& r) {
  using codec::field;
  v.record("HeldRound");
  v(field("cadence", r.cadence));
  v(field("period", r.period));
  v(field("map", r.map));
  v(field("reason", r.reason));
  v(field("line", r.line));
  v(field("since", r.since));
  v(field("attempts", r.attempts));
  v(field("next_try", r.next_try));
}

// Seconds to wait after a retry that brought `attempts` to this count: 60, 60, 300, 900, then 3600.
std::int64_t held_round_backoff(std::uint32_t attempts);

// True when the round stays held: signed out, or fewer than 4 retries. A dropped round is
// logged as given up.
bool held_round_keep(const HeldRound& round);

// The list and its file. Thread-safe; not copyable. Every change saves the whole list while the
// lock is held, so two saves never interleave.
class HeldRoundList {
 public:
  // Loads `file` (a missing or malformed file gives an empty list; nothing is logged).
  explicit HeldRoundList(std::filesystem::path file);
  // The file is asked for again at every save, so a vault changed since the load gets the list.
  explicit HeldRoundList(std::function<std::filesystem::path()> file);
  HeldRoundList(const HeldRoundList&) = delete;
  HeldRoundList& operator=(const HeldRoundList&) = delete;

  // Drops the rounds that are given up, then takes each round whose next try is at or before
  // `now`: one more attempt, the next try moved back by the back-off for the new count. Returns
  // copies of the taken rounds, after their update, in list order. Saves only when something
  // was dropped or taken.
  std::vector<HeldRound> take_due(std::int64_t now);
  // Whether any kept round is due at `now`; changes nothing.
  bool any_due(std::int64_t now) const;
  std::vector<HeldRound> snapshot() const;

  // Holds the round of `session` (a new record, or the matching one refreshed: reason and line
  // replaced, next try moved by the back-off of its attempts). False for a name that is not a
  // round session's.
  bool hold(std::string_view session, std::string_view reason, std::string_view line, std::int64_t now);
  // Removes every hold of the round of `session`; saves and logs only when one was removed.
  void release(std::string_view session);

 private:
  void save() const;  // lock held

  const std::function<std::filesystem::path()> file_;
  mutable std::mutex mu_;
  std::vector<HeldRound> rounds_;
};

// Whether the record is the round (cadence, period, map); "map-scan" spellings are "growth-round".
bool held_round_matches(const HeldRound& round, std::string_view cadence,
                        const std::optional<std::string>& period, const std::optional<std::string>& map);

// Writes the list as pretty JSON ("[]" when empty, no line end) through utils/files/atomic_write
// (a temporary sibling renamed over it). Failures are swallowed: the list in memory stays, the next change
// tries again.
void save_held_rounds(const std::filesystem::path& file, const std::vector<HeldRound>& rounds);

// The process-wide list, loaded on first use from the per-vault cache folder of the
// configuration at that moment.
HeldRoundList& held_rounds();

// The process-wide list's hold, release and copy.
bool hold_round(std::string_view session, std::string_view reason, std::string_view line, std::int64_t now);
void release_held_round(std::string_view session);
std::vector<HeldRound> list_held_rounds();

}  // namespace tavrin::integrations::agents
