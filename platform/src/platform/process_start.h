// The instant this process began measuring its own running time.
#pragma once

#include <chrono>

namespace tavrin::platform {

// The monotonic clock's reading at the first call; every later call, from any thread, returns
// the same instant.
std::chrono::steady_clock::time_point process_start_instant();

}  // namespace tavrin::platform
