/*
 * Passes ended rounds to the worker that serves their vault and takes their commits onto the
 * vault's branch. A worker registers a wake function for its root; a hand-over queues the round
 * there and wakes it, and the worker then empties the queue and settles each round. The queues
 * live in one map for the whole process, under one mutex. Settling uses none of that shared state.
 */
#include "services/vault/ended_rounds.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "base/log.h"
#include "services/vault/vault_repo.h"

namespace tavrin::services::vault {

namespace {

constexpr std::string_view kLog = "tavrin::services::vault_repo";
// The attempt that brings the count to 10 is the last: nine busy results ask for another try, the
// tenth gives up.
constexpr int kTakeAttempts = 10;

struct Served {
  std::function<void()> wake;
  std::vector<EndedRound> rounds;
};

struct Handovers {
  std::mutex mu;
  std::map<std::filesystem::path, Served> by_vault;
};

Handovers& handovers() {
  static Handovers h;
  return h;
}

// Resolves links and relative parts, so that two spellings of one vault meet in the same queue. If
// that fails, the path is only tidied as text.
std::filesystem::path vault_key(const std::filesystem::path& root) {
  std::error_code ec;
  auto real = std::filesystem::weakly_canonical(root, ec);
  return ec ? root.lexically_normal() : real;
}

std::string short_id(const std::string& id) {
  return id.substr(0, 8);
}

}  // namespace

void serve_ended_rounds(const std::filesystem::path& root, std::function<void()> wake) {
  std::lock_guard lock(handovers().mu);
  // Sets only the wake function, so rounds already queued for this root stay when a worker
  // registers again.
  handovers().by_vault[vault_key(root)].wake = std::move(wake);
}

void stop_serving_ended_rounds(const std::filesystem::path& root) {
  std::lock_guard lock(handovers().mu);
  // Rounds still waiting in the queue go with the entry, so they have to be taken before this call
  // if they are to be settled.
  handovers().by_vault.erase(vault_key(root));
}

bool hand_over_ended_round(const EndedRound& round) {
  std::function<void()> wake;
  {
    std::lock_guard lock(handovers().mu);
    auto it = handovers().by_vault.find(vault_key(round.vault));
    // An empty wake function counts as no worker, since nobody would learn of the queued round.
    if (it == handovers().by_vault.end() || !it->second.wake) return false;
    it->second.rounds.push_back(round);
    wake = it->second.wake;
  }
  // Called on a copy after the lock is released: a wake that calls take_handed_over_rounds would
  // otherwise lock the same mutex twice. It can therefore still run just after the worker stopped
  // serving.
  wake();
  return true;
}

std::vector<EndedRound> take_handed_over_rounds(const std::filesystem::path& root) {
  std::lock_guard lock(handovers().mu);
  auto it = handovers().by_vault.find(vault_key(root));
  if (it == handovers().by_vault.end()) return {};
  // Leaves an empty queue behind and keeps the registration, so later hand-overs still reach the
  // worker.
  return std::exchange(it->second.rounds, {});
}

std::optional<std::vector<std::string>> settle_ended_round(const VaultRepo& vault, EndedRound& round) {
  auto taken = take_round_commits(vault, round.folder, round.name, round.start);
  if (!taken) {
    // The count is kept in the round itself, so the caller must pass the same object again for the
    // limit to hold. Other errors leave the count alone and are not retried here.
    if (taken.error().is(ErrorKind::busy) && ++round.attempts < kTakeAttempts) {
      TV_INFO(kLog, "vault-sync: the commits of round {} wait: {}", round.session, taken.error().to_string());
      return std::nullopt;
    }
    TV_WARN(kLog,
            "vault-sync: the commits of round {} were not taken, and the vault's history is as it was: {}",
            round.session, taken.error().to_string());
    // An empty list, not none, tells the caller that this round is finished.
    return std::vector<std::string>();
  }
  const std::string& branch = round.start.branch_ref;
  switch (taken->kind) {
    case RoundTakeKind::nothing:
      TV_INFO(kLog, "vault-sync: round {} left no commits to take: {}", round.session, taken->why_nothing);
      break;
    case RoundTakeKind::moved:
      TV_INFO(kLog, "vault-sync: took the commits of round {}: {} moved forward to {} ({} object(s) copied)",
              round.session, branch, short_id(taken->commit), taken->objects);
      break;
    case RoundTakeKind::merged:
      TV_INFO(kLog,
              "vault-sync: took the commits of round {}: merged with {}'s own as {} ({} object(s) copied)",
              round.session, branch, short_id(taken->commit), taken->objects);
      break;
    case RoundTakeKind::conflicts: {
      std::vector<std::string> paths;
      for (const auto& [path, detail] : taken->conflicts) paths.push_back(path);
      // Logs the round's commit id in full, unlike the shortened ids above, so that a person can
      // find the commit by it.
      TV_WARN(kLog,
              "vault-sync: the commits of round {} do not merge with {} ({} file(s) need a person: {}); {} "
              "is left "
              "as it was, and the round's commit {} lies in the vault's objects",
              round.session, branch, paths.size(), fmt::join(paths, "; "), branch, taken->round_commit);
      break;
    }
  }
  return std::move(taken->changed);
}

}  // namespace tavrin::services::vault
