// What every map command (`map_view`, `map_home`, `map_party`, `map_say`, `map_manage`) does
// first, after its arguments are read: the edition check. Only editions with map screens run
// them; any other refuses before a note is read, a folder path is formed or a request is sent.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "decisions/using_the_app/edition.h"

namespace tavrin::desktop {

// Lets the call through in an edition with map screens; else
// "<command> is a map command and this is a <display name> build".
Result<void> require_map_edition(std::string_view command,
                                 decisions::Edition edition = decisions::kThisEdition);

}  // namespace tavrin::desktop
