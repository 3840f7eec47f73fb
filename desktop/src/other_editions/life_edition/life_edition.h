// What every life-logging command (`tv_*`) does first, after its arguments are read: the edition
// check. Only the Tavrin edition runs them; any other refuses before a service request, a file,
// the index, a dialog or a terminal is touched.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::desktop::life {

// Lets the call through in the Tavrin edition; else the refusal text
// "<name> is a Tavrin command and this is a <product> build".
Result<void> require_life_edition(std::string_view name);

}  // namespace tavrin::desktop::life
