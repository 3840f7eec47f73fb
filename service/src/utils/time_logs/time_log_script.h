// The time-log parser script: the pieces of time_logs/js joined, in the order of pieces.txt, into
// one UTF-8 text at build time. Evaluate it as a global script in strict mode.
#pragma once

#include <string_view>

namespace tavrin::time_logs {

std::string_view time_log_script();

}  // namespace tavrin::time_logs
