// The money home's chart data: month by month what each group took, how sure the round is of
// the names, what was committed, everyday or one-off, the groups biggest first, what the regular
// payments came to by what was done about them; and the "already spoken for" question the page
// sends back to the round for the shown period. From the gathered inputs; reads no file.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tavrin::desktop::money {

struct HomeInputs;

// {"chart_context": null or {"currency","group","ledger"?,"monthWords","months"},
//  "spoken_for": null or the compact JSON text {"builtin":"spoken-for","months":[first,last]}}.
// Figures are currency units; a figure that is not finite is null.
nlohmann::json home_chart_context(const HomeInputs& in);

}  // namespace tavrin::desktop::money
