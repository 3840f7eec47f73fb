/*
 * Translates between the cadence enum and its texts through two constant tables. The enum's number
 * is the index into the name table, in both directions, so the table's order is part of the code's
 * logic; aliases only lead from text to enum and are never given out.
 */
#include "services/dreamer_cadence.h"

#include <array>

#include "text/case.h"

namespace tavrin::services {
namespace {

struct CadenceNames {
  std::string_view wire;
  std::string_view variant;
};

// In the order of the enum.
constexpr std::array<CadenceNames, 12> kCadenceNames{{
    {"narrative", "Narrative"},
    {"detective", "Detective"},
    {"weekly", "Weekly"},
    {"monthly", "Monthly"},
    {"biography", "Biography"},
    {"first-run", "FirstRun"},
    {"period-close", "PeriodClose"},
    {"after-close", "AfterClose"},
    {"nightly-check", "NightlyCheck"},
    {"money-round", "MoneyRound"},
    {"growth-round", "GrowthRound"},
    {"studio", "Studio"},
}};

// Spellings callers and older releases still use.
constexpr std::pair<std::string_view, DreamerCadence> kCadenceAliases[] = {
    {"daily", DreamerCadence::narrative},
    {"first_run", DreamerCadence::first_run},
    {"period_close", DreamerCadence::period_close},
    {"after_close", DreamerCadence::after_close},
    {"nightly_check", DreamerCadence::nightly_check},
    {"money_round", DreamerCadence::money_round},
    {"growth_round", DreamerCadence::growth_round},
    {"map-scan", DreamerCadence::growth_round},
    {"map_scan", DreamerCadence::growth_round},
};

}  // namespace

std::string_view cadence_wire_name(DreamerCadence cadence) {
  // There is no bounds check: a new enum value needs its row at the same position, or the lookup
  // reads a wrong name or past the array.
  return kCadenceNames[static_cast<std::size_t>(cadence)].wire;
}

std::string_view cadence_variant_name(DreamerCadence cadence) {
  return kCadenceNames[static_cast<std::size_t>(cadence)].variant;
}

// Wire names are tried before aliases. "Map_Scan" becomes "map_scan", matches no wire name, and is
// then found among the aliases as growth_round.
std::optional<DreamerCadence> parse_cadence(std::string_view text) {
  const std::string lower = text::to_lower(text);
  for (std::size_t i = 0; i < kCadenceNames.size(); ++i)
    if (kCadenceNames[i].wire == lower) return static_cast<DreamerCadence>(i);
  for (const auto& [alias, cadence] : kCadenceAliases)
    if (alias == lower) return cadence;
  return std::nullopt;
}

}  // namespace tavrin::services
