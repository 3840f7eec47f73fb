// The JSON form of a wake-up's last firing time: null, or a wall-clock minute text
// ("2025-03-14T09:05") without a zone.
#pragma once

#include <optional>

#include "time/civil.h"

namespace tavrin::codec {
class JsonTextIn;
}

namespace tavrin::services {

// Consumes one value. Null gives none; a string must be the whole minute pattern. Failures
// are thrown as codec::JsonReadError like every reader step: the reader's own syntax and type
// errors, or the time reading's reason ("trailing input", "input is out of range", ...).
std::optional<timefmt::DateTime> read_last_fired(codec::JsonTextIn& in);

}  // namespace tavrin::services
