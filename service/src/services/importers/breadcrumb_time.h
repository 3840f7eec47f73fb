// Date and UTC-offset helpers shared by the importers. Offsets of entries are texts of a sign,
// two digits of hours and two of minutes ("+0100", "-0530").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin::services::importers {

// Seconds east of UTC. A text shorter than five characters gives 0; the sign is negative only
// for a leading "-"; hours and minutes that do not read as numbers count as 0.
std::int32_t parse_utc_offset(std::string_view text);

// The machine's offset at this moment, "+HHMM" or "-HHMM".
std::string local_utc_offset_text();

// The machine's offset at the instant `ts`, in the same form.
std::string local_utc_offset_text_at(std::int64_t ts);

// An offset in seconds east of UTC in the same form.
std::string utc_offset_text(int offset_seconds);

// The date the machine's local clock showed at the instant, "%Y-%m-%d"; "1970-01-01" when the
// instant lies outside the calendar's range.
std::string local_date_of_timestamp(std::int64_t ts);

// The date ("" outside the calendar's range) and the five-minute slot (its start minute of the
// day, 0..1435) of the instant in the offset read from `tz`.
std::pair<std::string, int> local_date_and_slot(std::int64_t ts, std::string_view tz);

// The instant in the offset read from `tz`, whole seconds ("2024-03-05T08:15:00+01:00"); an
// offset of a day or more counts as 0; "" outside the calendar's range.
std::string timestamp_rfc3339_with_offset(std::int64_t ts, std::string_view tz);

// "HH:MM" of the instant's local time in the offset read from `tz`, also before 1970.
std::string local_time_of_day(std::int64_t ts, std::string_view tz);

}  // namespace tavrin::services::importers
