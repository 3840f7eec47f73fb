// Holds back repeated log lines: a line is let through when its key is new, its text differs
// from the last line let through for that key, or the window has passed since then. One table
// for the whole process; any thread may ask.
#pragma once

#include <chrono>
#include <string_view>

namespace tavrin::decisions {

inline constexpr std::chrono::seconds kLogThrottleWindow{600};

// True when the line may be written now; then remembers `detail` and `now` under `key`.
// A stored time later than `now` counts as no time passed.
bool log_throttle_allows_at(std::string_view key, std::string_view detail,
                            std::chrono::steady_clock::time_point now,
                            std::chrono::steady_clock::duration window);

// The same on the monotonic clock with the 600-second window. Pass the text about to be logged.
bool log_throttle_allows(std::string_view key, std::string_view detail);

}  // namespace tavrin::decisions
