// The favour-ask ledger file, Notes/money/favours.md: its frontmatter is the `Ledger`, its body
// tells the person in plain words what was asked, when, and what came of it. Every change reads
// the whole file, changes it and writes it whole again, one change at a time in this process.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "services/favour_ledger.h"
#include "time/civil.h"

namespace tavrin::services {

struct RoundWorld;

// <vault>/Notes/money/favours.md: one ledger per vault.
std::filesystem::path favours_ledger_path(const std::filesystem::path& vault);

// The file's bytes: frontmatter, title, explanation, the switched-off line, the entries newest
// first.
Result<std::string> render_favours_file(const Ledger& ledger);

// The ledger as readers see it: a missing or unreadable file is an empty ledger. Never fails.
Ledger load_favours_ledger(const std::filesystem::path& vault);

// The ledger for a change: a missing file is an empty ledger, and a file that exists but does
// not read as a ledger is an error, so a change never rewrites the asks it could not read.
Result<Ledger> read_favours_ledger_for_change(const std::filesystem::path& vault);

// Writes the whole file (creating Notes/money), through a temporary so a reader never sees half
// of it.
Result<> write_favours_ledger(const std::filesystem::path& vault, const Ledger& ledger);

// Where a change of the ledger is read and written: the person's vault, or a calling round's
// world (round_paths.h), where the ledger is read as the round sees it (its layer's upper folder
// as the service reads it, over the person's tree) and written into its layer through no link,
// to reach the person only with its take.
struct FavoursLedgerPlace {
  // The person's vault.
  FavoursLedgerPlace(std::filesystem::path vault) : vault(std::move(vault)) {}  // NOLINT: a vault is a place
  FavoursLedgerPlace(std::filesystem::path vault, const RoundWorld& world, std::filesystem::path upper)
      : vault(std::move(vault)), world(&world), upper(std::move(upper)) {}
  std::filesystem::path vault;
  const RoundWorld* world = nullptr;
  std::filesystem::path upper;
};

// Records an ask of `period`: its first entry takes the given `what` and `facts`; a period
// without one gets a new entry stamped now.
Result<> record_favour_ask(const FavoursLedgerPlace& place, std::string_view period,
                           const std::optional<std::string>& what, const std::optional<Facts>& facts);

// Stores what came of the ask of `period` (the first entry of it); the file is written either way.
Result<> record_favour_ask_outcome(const FavoursLedgerPlace& place, std::string_view period,
                                   std::string_view outcome);

// Switches favour asks off (with a stamp and `reason`) or back on, first in the configuration,
// then in the ledger. A configuration that cannot be saved leaves the ledger untouched.
Result<> set_favour_asks_silence(const std::filesystem::path& vault, bool silenced, std::string_view reason);

// Holds the ledger's one-at-a-time lock while it lives, so a caller can read the ledger, decide
// and record as one step: a second caller then sees the first one's change. The changes above
// may be made by the holding thread meanwhile; other threads' changes wait.
[[nodiscard]] std::unique_lock<std::recursive_mutex> hold_favours_ledger();

// The ledger's time stamps: UTC, "+00:00", as many fraction digits as the time needs.
std::string favour_stamp(timefmt::Instant instant);

}  // namespace tavrin::services
