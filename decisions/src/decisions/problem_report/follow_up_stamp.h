// The text the person's stamp covers when they ask for a follow-up report: the app stamps it when
// the person ticks the follow-up on the report sheet, and the service checks it before it lets a
// round send the one follow-up. An agent cannot make the stamp, so it cannot grant itself the OK.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::decisions {

// "report-follow-up\n" and the report reference as given (the caller trims it).
std::string follow_up_ok_stamp_text(std::string_view follows_report);

}  // namespace tavrin::decisions
