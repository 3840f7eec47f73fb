// The kinds of pass an unattended agent round makes, with the two names each goes by, and the
// era a person picks for a biography chapter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::workers {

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

// The era chosen in the Life Book for a first chapter.
struct SelectedEra {
  std::string id;
  std::string name;
  std::string start;  // span, as the era list writes it
  std::string end;
  std::vector<std::string> places;
  std::vector<std::string> people;
};

}  // namespace tavrin::workers
