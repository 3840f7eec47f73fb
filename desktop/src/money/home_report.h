// The money home's report of the shown period: its sections with the report's table where it
// stands, the shelf of the other written reports (rolling windows, then year by year with its
// quarters and months), the joint reports, notes on what part of the period the banks were read
// for, and the sources the round read. From the gathered inputs; reads no file.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tavrin::desktop::money {

struct HomeInputs;

// {"also","coverage","read","report","shell"}.
nlohmann::json home_report(const HomeInputs& in);

}  // namespace tavrin::desktop::money
