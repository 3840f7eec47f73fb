// What the service screens' commands (`screen_*`) share: the edition gate each passes after its
// arguments are read, and the display name of a file path. The screens serve the Tavrin and
// Sorvel editions; every other edition refuses them at the gate, before anything is touched.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::desktop::screens {

// Lets the call through in the Tavrin and Sorvel editions; else the refusal text
// "<name> belongs to Tavrin and Sorvel, and this is a <product> build".
Result<void> screen_edition_gate(std::string_view name);

// The last non-empty piece of `path` split at "/" and "\"; the whole text when there is none.
std::string path_file_name(std::string_view path);

}  // namespace tavrin::desktop::screens
