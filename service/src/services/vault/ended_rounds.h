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
#include <vector>

#include "services/vault/round_repository.h"

namespace tavrin::services::vault {

struct VaultRepo;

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
  int failures = 0;                 // takes that failed otherwise (a full disk): tried again later
  std::chrono::steady_clock::time_point not_before{};
};

// What the person is told of rounds' takes in the app, beside the log: a round whose work was
// not taken (yet) and why, the paths of a round's work left out as not its to change, the files
// whose round's version was kept aside under "Sync conflicts/", and the paths a later commit
// took out that the service put back. One of each kind per round, the newest 20, while the
// service runs; a round's "untaken" goes once its work is taken. Thread-safe.
struct TakeNotice {
  std::string session;
  // "untaken" | "left_out" | "kept_aside" | "put_back" | "layer_full" (the round filled its own
  // space) | "over_budget" (files of its layer over the layer's budget, left out) |
  // "card_refused" (a card the service would not file for the round)
  std::string kind;
  std::vector<std::string> paths;  // the first 100
  std::size_t count = 0;           // how many paths in all
  std::string reason;              // "untaken": why, in words for the person; "layer_full": the
                                   // space's size ("16 MiB")
  std::int64_t at = 0;             // unix seconds
};
// Adds `notice`, in place of the one of its session and kind.
void record_take_notice(TakeNotice notice);
std::vector<TakeNotice> take_notices();
void clear_take_notices();  // for tests

// The sync worker of the vault at `root` takes the rounds handed over for it; `wake` is called
// after each hand-over. A later call for the same root replaces the earlier.
void serve_ended_rounds(const std::filesystem::path& root, std::function<void()> wake);
void stop_serving_ended_rounds(const std::filesystem::path& root);

// Hands `round` over to the worker that serves its vault; false when none does (the caller
// takes it itself).
bool hand_over_ended_round(const EndedRound& round);

// The rounds handed over for `root`, oldest first; taken out of the queue.
std::vector<EndedRound> take_handed_over_rounds(const std::filesystem::path& root);

// Takes `round`'s commits onto the vault's branch and says in the log what came of it, a take
// of it cut off settled first (settle_cut_off_take). Each step is in its record, which goes once
// the commits are taken. None when it is worth trying again later: the branch moved meanwhile or
// a lock was held (at most ten times), or the take failed otherwise (a full disk; the record
// says "untaken" and why, and it is tried again after a pause that grows to an hour); also
// while that pause lasts. Else the paths the person's branch changed in (none may have).
std::optional<std::vector<std::string>> settle_ended_round(const VaultRepo& vault, EndedRound& round);

}  // namespace tavrin::services::vault
