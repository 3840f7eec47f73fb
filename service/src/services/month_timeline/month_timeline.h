// Builds the month timeline: one calendar month of the index, day by day, with the hours strip
// and the quiet stretches of each waking day. Reads the configuration and the index; writes
// nothing.
#pragma once

#include <string_view>

#include "base/error.h"
#include "services/month_timeline/month_timeline_records.h"

namespace tavrin::utils::sqlite {
class Connection;
}

namespace tavrin::services {

// The timeline of `month` ("YYYY-MM") over an open index connection. Fails with the
// configuration's or the database's error, or "not a month: {month} (YYYY-MM)".
Result<MonthTimeline> build_month_timeline(utils::sqlite::Connection& db, std::string_view month);

// The rows the timeline reads: ?1 and ?2 bound the window of capture times (seconds, UTC).
std::string_view month_timeline_window_sql();

}  // namespace tavrin::services
