// What the money round is doing, as the money home says it: whether the service answered, the
// activity line, the round button, whether a round is just starting or nothing exists yet (the
// first day), and the catch-up card after an update of the round's skill. From the gathered
// inputs and what the command added of the service and this process; reads no file.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tavrin::desktop::money {

struct HomeInputs;

// {"activity","button","catch_up","catch_up_put_off","first_day","reachable","running",
// "starting"}.
nlohmann::json home_activity(const HomeInputs& in);

}  // namespace tavrin::desktop::money
