// What the person is told of rounds' takes in the app, beside the log (GET /dreamer/takes): a
// round whose work was not taken (yet) and why, one whose take waits for the person's HEAD, the
// paths of a round's work left out as not its to change, the files whose round's version was
// kept aside under "Sync conflicts/", the paths a later commit took out that the service put
// back, a take record set aside. One of each kind per round, a newer one in the place of the
// older, the newest 20 of this vault's. Kept on disk with the take records (take_records.h), one
// file per notice ("<session>.<kind>.notice", written whole), so that a restart keeps them, and
// shown until the person has seen them; a round's "untaken" and "waiting" go once its work is
// taken. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::services::round_take {

struct TakeNotice {
  std::string session;
  // "untaken" | "waiting" | "left_out" | "kept_aside" | "put_back" | "set_aside" | "layer_full"
  // (the round filled its own space) | "over_budget" (files beyond what its space held, left
  // out) | "sparse" (sparse files of its layer, left out) | "ignored" (files its commits added
  // that the vault's ignore rules keep out of git, left out) | "card_refused" (a card the service
  // would not file for the round) | "lost" (its space was gone before its take, and what it kept
  // there with it): lower-case letters and "_"
  std::string kind;
  std::vector<std::string> paths;  // the first 100
  std::size_t count = 0;           // how many paths in all
  // "untaken", "waiting", "set_aside", "lost": why, in words for the person; "layer_full": the
  // space's size ("16 MiB")
  std::string reason;
  std::int64_t at = 0;  // unix seconds; 0: now
};

// Where the notices are kept: the takes folder `takes` of this login, which the services of
// every vault share, and which sessions' are this service's. Until it is called (and with an
// empty folder) they are kept in memory only, for this run; those told until then are written
// there once it is.
void keep_take_notices_in(std::filesystem::path takes, std::function<bool(std::string_view session)> ours);

// Tells the person `notice`; a notice of no session or of a kind not so named is dropped. One
// that cannot be written (a full runtime folder) is held in memory and shown all the same, and
// written by a later call once it can be (write_held_take_notices, which the session sweeper calls
// at each pass).
void record_take_notice(TakeNotice notice);

// The notices held in memory written where they can be now.
void write_held_take_notices();

// Why notices are held unwritten, in words for the person (for /status); empty when none is.
std::string unwritten_take_notices();

// The notices of `kinds` of the round `session` gone (its work is taken).
void forget_take_notices(std::string_view session, std::initializer_list<std::string_view> kinds);

// This vault's notices, newest first.
std::vector<TakeNotice> take_notices();

// The person has seen these (known by session, kind and time; a newer one of the same round and
// kind stays): they go, and with a "set_aside" notice the record set aside that kept the round's
// repository and layer (take_records.h). How many went.
std::size_t mark_take_notices_seen(const std::vector<TakeNotice>& seen);

void clear_take_notices();  // for tests: all, on disk too

}  // namespace tavrin::services::round_take
