// The money home's regular payments: each commitment of the set's ledger.md with the item page
// that describes it, its cost per cadence and per year, when it was last seen and what was
// decided about it, and the line of what cancelling them has saved. From the gathered inputs.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::desktop::money {

struct HomeInputs;

// {"ledger_unreadable","recurring","total"}.
nlohmann::json home_regular_payments(const HomeInputs& in);

// The cents of one of `periods` periods of a year, half a cent away from zero.
std::int64_t per_period_cents(std::int64_t yearly, std::int64_t periods);

}  // namespace tavrin::desktop::money
