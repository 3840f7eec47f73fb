// Whether the person may be asked a favour about a period now, which period is waiting for one,
// the figures recorded with the ask and the brief of the round that writes it. Everything here
// reads the vault afresh on each call and keeps no state; a file that is missing or cannot be
// read counts as empty, so the decision falls to `not_closed` rather than failing. Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "services/favour_ledger.h"

namespace tavrin::models {
struct AppConfig;
}

namespace tavrin::workers {

enum class FavourAskDecision : std::uint8_t {
  ask,             // the period may be asked about now
  silenced,        // the person switched favour asks off
  closed_outside,  // the period was closed outside the app
  already_asked,   // the ledger holds an ask for this period
  run_live,        // an agent round is running; ask later
  not_closed,      // the period is not accounted for (yet)
  not_kovrix,      // this edition has no favour asks
};

// The wire name ("already_asked"), shown in log lines and in the favour-ask route's `reason`.
std::string_view favour_ask_decision_name(FavourAskDecision decision);

// What closes a period in an edition. Fixed when the program is built; the other editions'
// values are there so their branches can be tried.
struct FavourEdition {
  bool keeps_money_books = false;  // closed when the books' accepted.md lists it
  bool keeps_growth_maps = false;  // closed when the maps show activity and no scan question waits
  bool runs_period_close = false;  // closed through its period-close run
};
inline constexpr FavourEdition kFavourEdition{
    .keeps_money_books = true, .keeps_growth_maps = false, .runs_period_close = false};

// Where the decision looks for live rounds: the service's own listing unless a test gives one.
using RoundSessionListing = std::function<Result<std::vector<std::string>>()>;

struct FavourAskEnv {
  FavourEdition edition = kFavourEdition;
  RoundSessionListing list_sessions;  // empty: this vault's rounds on the service's multiplexer
};

// The first rule that applies: no favour asks in the edition, silenced in the configuration or
// the ledger, already in the ledger, then the edition's closing evidence (`run_live` while any
// round runs or the sessions cannot be listed). `force` turns `closed_outside`, `already_asked`
// and `not_closed` into `ask`.
FavourAskDecision favour_ask_decision(const models::AppConfig& config, const std::filesystem::path& vault,
                                      std::string_view period, bool force, const FavourAskEnv& env = {});

// The periods of an accepted.md text, in order: each line's first word after a leading "- "
// (blanks before the hyphen allowed, none between it and the blank).
std::vector<std::string> accepted_periods(std::string_view accepted_text);
bool period_is_accepted(std::string_view period, std::string_view accepted_text);

// The greatest accepted period by byte order, unless the ledger has it already (an older
// period never asked about is not proposed). None when accepted.md cannot be read or lists none.
std::optional<std::string> pending_money_favour_period(const std::filesystem::path& vault);
// The same over the months with growth-map activity.
std::optional<std::string> pending_map_favour_period(const std::filesystem::path& vault);

// The books' figures of `period`: its rows (the rows table less its header) and the questions
// money rounds asked. The rest is zero or unknown.
services::Facts money_close_facts(const std::filesystem::path& vault, std::string_view period);
// The maps' figures: the people and organisations on them and the questions their scans asked.
services::Facts map_close_facts(const std::filesystem::path& vault);

// Whether a growth-round or map-scan question still waits on the person.
bool scan_questions_live(const std::filesystem::path& vault);

// Whether any round session runs; a listing that fails counts as one running.
bool round_session_live(const RoundSessionListing& list_sessions = {});

// The caller's part of the after-close round's brief: what was closed, the fact block recorded
// with the ask (or the instruction to use none) and the asks made before, newest first.
std::string after_close_brief(const std::filesystem::path& vault, std::string_view period,
                              const FavourEdition& edition = kFavourEdition);

// A vault file as UTF-8 text, read beneath the vault (no link followed, regular files only,
// never blocking on a FIFO) and at most 16 MiB; none when it cannot be read so.
std::optional<std::string> read_vault_text(const std::filesystem::path& vault,
                                           const std::filesystem::path& file);

}  // namespace tavrin::workers
