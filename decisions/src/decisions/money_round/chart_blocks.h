// The check a money picture must pass before the round ends: every qbl-chart block is JSON
// and, unless it is one of the app's own charts, carries the months it covers and the totals
// the agent's script computed for them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::decisions {

// Problems of the picture in the order found; none means it passes. A block left open at the
// end of the text is not checked.
std::vector<std::string> check_chart_blocks(std::string_view text);

// "YYYY-MM" with a month 01 to 12 and nothing else.
bool valid_month_text(std::string_view text);

}  // namespace tavrin::decisions
