/*
 * Tracks rounds waiting for another start, from hold through retries to release or giving up. A
 * hold enters with no attempts, take_due counts each try and sets the next one, and release
 * removes the round once it runs. Public methods lock the list, work on the vector in memory and,
 * after a change, write it out before unlocking. The free functions at the end forward to one
 * shared list.
 */
#include "integrations/agents/held_rounds.h"

#include <algorithm>

#include "base/log.h"
#include "codec/debug_text.h"
#include "codec/json_read.h"
#include "codec/json_write.h"
#include "integrations/agents/session_names.h"
#include "services/vault_cache_dir.h"
#include "time/rfc3339.h"
#include "time/time_zone.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::integrations::agents {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::integrations::agents::held_rounds";

// A held list is a few kilobytes; a file far beyond that is not ours to trust.
constexpr std::size_t kHeldRoundsReadLimit = 16u << 20;

// Loading is all or nothing: one record that does not parse empties the whole result, not just
// that record.
std::vector<HeldRound> load(const fs::path& file) {
  auto text = utils::file_io::read_text(file, kHeldRoundsReadLimit);
  if (!text) return {};
  auto rounds = codec::from_json_text<std::vector<HeldRound>>(*text);
  return rounds ? std::move(*rounds) : std::vector<HeldRound>{};
}

}  // namespace

std::int64_t held_round_backoff(std::uint32_t attempts) {
  switch (attempts) {
    // A fresh hold with no attempts waits as long as one after its first try.
    case 0:
    case 1:
      return 60;
    case 2:
      return 300;
    case 3:
      return 900;
    default:
      return 3600;
  }
}

bool held_round_keep(const HeldRound& r) {
  // The fourth try is still handed out, because the count is 3 when this is checked and becomes 4
  // afterwards. The next take_due then drops the round, unless its reason is "signed_out".
  if (r.reason == "signed_out" || r.attempts < 4) return true;
  TV_WARN(kLog, "held round {} {} {} ({}) gave up after {} tries", r.cadence, codec::debug_option(r.period),
          codec::debug_option(r.map), r.reason, r.attempts);
  return false;
}

bool held_round_matches(const HeldRound& round, std::string_view cadence,
                        const std::optional<std::string>& period, const std::optional<std::string>& map) {
  // Both cadences are normalised, so either spelling matches. An absent period or map equals only
  // another absent one; it is no wildcard.
  return canonical_cadence(round.cadence) == canonical_cadence(cadence) && round.period == period &&
         round.map == map;
}

void save_held_rounds(const fs::path& file, const std::vector<HeldRound>& rounds) {
  (void)utils::atomic_write_file_blocking(file, codec::to_json_text(rounds, codec::JsonStyle::pretty));
}

HeldRoundList::HeldRoundList(fs::path file)
    : HeldRoundList(std::function<fs::path()>([file] { return file; })) {}

// file_ is declared before rounds_ and so is initialised first; the load calls the member because
// the parameter has already been moved from. Swapping the two declarations would break this.
HeldRoundList::HeldRoundList(std::function<fs::path()> file)
    : file_(std::move(file)), rounds_(load(file_())) {}

std::vector<HeldRound> HeldRoundList::take_due(std::int64_t now) {
  std::lock_guard lock(mu_);
  const std::size_t before = rounds_.size();
  std::erase_if(rounds_, [](const HeldRound& r) { return !held_round_keep(r); });
  std::vector<HeldRound> due;
  // By reference, so the new count and time stay in the list and the copy is taken after them. The
  // wait runs from `now`, not from the old next_try: a round at 1 attempt taken late goes to 2 and
  // waits 300 seconds from this call, with no burst of missed tries.
  for (HeldRound& r : rounds_) {
    if (r.next_try > now) continue;
    ++r.attempts;
    r.next_try = now + held_round_backoff(r.attempts);
    due.push_back(r);
  }
  if (rounds_.size() != before || !due.empty()) save();
  return due;
}

bool HeldRoundList::any_due(std::int64_t now) const {
  std::lock_guard lock(mu_);
  for (const HeldRound& r : rounds_)
    if (r.next_try <= now) return true;
  return false;
}

std::vector<HeldRound> HeldRoundList::snapshot() const {
  std::lock_guard lock(mu_);
  return rounds_;
}

bool HeldRoundList::hold(std::string_view session, std::string_view reason, std::string_view line,
                         std::int64_t now) {
  const auto name = parse_round_session_name(session);
  if (!name) return false;
  std::lock_guard lock(mu_);
  auto it = std::find_if(rounds_.begin(), rounds_.end(), [&](const HeldRound& r) {
    return held_round_matches(r, name->cadence, name->period, name->map);
  });
  if (it != rounds_.end()) {
    it->reason = std::string(reason);
    it->line = std::string(line);
    // The attempts and the time of the first hold stay as they were, so holding again does not
    // restart the back-off: with 2 attempts the wait is 300 seconds.
    it->next_try = now + held_round_backoff(it->attempts);
  } else {
    const timefmt::Instant at = timefmt::now();
    rounds_.push_back(
        HeldRound{name->cadence, name->period, name->map, std::string(reason), std::string(line),
                  timefmt::format_rfc3339(at, timefmt::TimeZone::local().offset_at(at)), 0, now + 60});
  }
  save();
  return true;
}

void HeldRoundList::release(std::string_view session) {
  const auto name = parse_round_session_name(session);
  if (!name) return;
  std::lock_guard lock(mu_);
  const auto removed = std::erase_if(rounds_, [&](const HeldRound& r) {
    return held_round_matches(r, name->cadence, name->period, name->map);
  });
  if (removed == 0) return;
  TV_INFO(kLog, "held round {} is running again: hold cleared", session);
  save();
}

// The path callback runs with the lock held, so it must not call back into this list.
void HeldRoundList::save() const {
  save_held_rounds(file_(), rounds_);
}

HeldRoundList& held_rounds() {
  // The lambda runs at the load and again at each save, so it looks up the cache folder each time
  // instead of keeping the first path.
  static HeldRoundList list(
      std::function<fs::path()>([] { return services::vault_cache_dir() / "held-rounds.json"; }));
  return list;
}

bool hold_round(std::string_view session, std::string_view reason, std::string_view line, std::int64_t now) {
  return held_rounds().hold(session, reason, line, now);
}

void release_held_round(std::string_view session) {
  held_rounds().release(session);
}

std::vector<HeldRound> list_held_rounds() {
  return held_rounds().snapshot();
}

}  // namespace tavrin::integrations::agents
