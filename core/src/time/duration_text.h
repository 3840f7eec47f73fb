// Elapsed times as log lines print them.
#pragma once

#include <chrono>
#include <string>

namespace tavrin::timefmt {

// The duration in its largest unit that is at least 1 (s, ms, µs, else ns), with as many
// decimals as it needs and no trailing zeros: "1.5s", "850ms", "1.000001ms", "12µs", "0ns".
std::string duration_text(std::chrono::nanoseconds d);

}  // namespace tavrin::timefmt
