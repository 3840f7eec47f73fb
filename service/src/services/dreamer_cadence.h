// The kinds of pass an unattended agent round makes, with the two names each goes by. They sit
// below the round start so that the wake-up store (and the tools over it) can check a cadence
// without reaching up into the workers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin::services {

enum class DreamerCadence : std::uint8_t {
  narrative,
  detective,
  weekly,
  monthly,
  biography,
  first_run,
  period_close,
  after_close,
  nightly_check,
  money_round,
  growth_round,
  studio,
};

// The name in session names, in `asked_by: dreamer:<name>` and from callers ("period-close").
std::string_view cadence_wire_name(DreamerCadence cadence);
// The name in log lines, event payloads and answers ("PeriodClose").
std::string_view cadence_variant_name(DreamerCadence cadence);

// The cadence a caller names: the text lower-cased (not trimmed) and compared exactly with the
// wire names and their older spellings ("daily", "map_scan", ...); none for anything else.
std::optional<DreamerCadence> parse_cadence(std::string_view text);

}  // namespace tavrin::services
