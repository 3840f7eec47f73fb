// The check of a growth record path that an agent names, and the minute stamp written as a
// review's time. The maps' notes themselves are read by utils/map_notes.h.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {

// The map name of a growth record path "Notes/brimlo/maps/<map>/<kind>/<file>.md" with <kind>
// drafts, bookings, campaigns or crm-writes (backslashes read as "/"); else the one sentence
// that says what is wrong with it.
Result<std::string> check_growth_note_path(std::string_view path);

// The local wall-clock time as "YYYY-MM-DDTHH:MM".
std::string now_local_minute_stamp();

}  // namespace tavrin::services
