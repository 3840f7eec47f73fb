/*
 * Gives each cadence its two names from one constant table indexed by the enum's numeric value, so
 * an enumerator that is added or moved needs its row at the same position.
 */
#include "workers/dreamer/dreamer_cadence.h"

#include <array>

namespace tavrin::workers {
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

}  // namespace

// The number of the enumerator is the index: period_close is 6 and picks "period-close".
std::string_view cadence_wire_name(DreamerCadence cadence) {
  return kCadenceNames[static_cast<std::size_t>(cadence)].wire;
}

std::string_view cadence_variant_name(DreamerCadence cadence) {
  return kCadenceNames[static_cast<std::size_t>(cadence)].variant;
}

}  // namespace tavrin::workers
