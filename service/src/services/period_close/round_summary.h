// The vault's money round as the desktop screens see it: its round.md read into a RoundSummary,
// and its scope, the open period-close runs it may deliver into.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "services/registry_index/queries/period_close_records.h"

namespace tavrin::services::period_close {

// None when round.md does not exist; a broken file gives a summary with every field absent.
// `destinations` is the key's JSON text read as a list (empty when it is not one); the other
// fields are the keys' non-empty texts.
std::optional<RoundSummary> read_round_summary(const std::filesystem::path& vault);

// The runs not "done" as destinations, by period ascending, then books (none first), stably.
std::vector<RoundDestination> round_scope_from_runs(const std::vector<RunSummary>& runs);

}  // namespace tavrin::services::period_close
