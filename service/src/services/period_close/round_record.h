// The writer of the vault's money-round record, Notes/bookkeeping/round.md: what the agent's
// round is doing, which dates it swept and what it looked through and produced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace tavrin::services::period_close {

// The keys a round write may give; an absent one keeps its last value.
struct RoundUpdate {
  std::optional<std::string> status{};
  std::optional<std::string> current_activity{};
  std::optional<std::string> swept_from{};
  std::optional<std::string> swept_to{};
  std::optional<std::string> scanned{};
  std::optional<std::string> produced{};
};

// Merges the update into round.md: `kind`, the given keys, `started_at` once and `updated_at`
// always; other keys (`destinations` among them) stay as found. A broken file is rewritten from
// an empty mapping. Gives the file's path.
Result<std::filesystem::path> write_round_record(const std::filesystem::path& vault,
                                                 const RoundUpdate& update);

}  // namespace tavrin::services::period_close
